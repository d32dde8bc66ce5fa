import QtQuick
import QtQuick.Controls
import Yestercopy
import YestercopyShell

// The one window, "main": the menu bar and the root view. Closing it quits the application.
ApplicationWindow {
    id: window

    required property AppModel model

    objectName: "main"
    title: "Yestercopy"
    width: 1080
    height: 700
    minimumWidth: 860
    minimumHeight: 560
    visible: true
    color: Style.windowBackground

    menuBar: AppCommands {
        model: window.model
        onShowAboutPanel: {
            about.show()
            about.raise()
            about.requestActivate()
        }
    }

    MainView {
        anchors.fill: parent
        model: window.model
        menuOwnsOpen: true
    }

    AboutWindow {
        id: about
        transientParent: window
    }

    onClosing: Qt.quit()
}

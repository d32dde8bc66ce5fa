import QtQuick
import QtQuick.Window
import SiblingShelf

// The other-apps window: titled and closable only, its content always 440 by 400.
Window {
    width: 440
    height: 400
    minimumWidth: 440
    maximumWidth: 440
    minimumHeight: 400
    maximumHeight: 400
    flags: Qt.Window | Qt.CustomizeWindowHint | Qt.WindowTitleHint | Qt.WindowCloseButtonHint
    title: MoreAppsWindow.title

    MoreAppsView {
        anchors.fill: parent
    }
}

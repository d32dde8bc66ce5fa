import QtQuick
import QtQuick.Controls
import Yestercopy

// The window's root view: the help page, the home screen or the open item's versions; the
// whole window takes a dropped file or folder; the replace confirmation and the Quick Look
// window follow the model.
Item {
    id: main

    required property AppModel model
    // A drag with a file URL hovers over the window.
    property bool dropTargeted: false
    // The window's menu holds Ctrl+O (File › Open…), which the home screen's Choose… shares.
    property bool menuOwnsOpen: false

    Loader {
        id: page
        objectName: "page"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: toastBar.visible ? toastBar.top : parent.bottom
        sourceComponent: main.model.showHelp ? helpPage
                                              : main.model.item === undefined ? homePage
                                                                              : versionsPage
    }
    Component {
        id: helpPage
        HelpView { model: main.model }
    }
    Component {
        id: homePage
        HomeView {
            model: main.model
            dropTargeted: main.dropTargeted
            menuOwnsOpen: main.menuOwnsOpen
        }
    }
    Component {
        id: versionsPage
        VersionsView { model: main.model }
    }

    // The message bar, on every page: what the model last said stays in sight wherever it was
    // said, an Undo made from the home screen or the help page included.
    ToastBar {
        id: toastBar
        objectName: "toastBar"
        model: main.model
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: main.model.toast !== undefined
    }

    // Show in Finder, from the detail pane or the message bar, learns later that nothing could
    // show the item; the message bar says so wherever the window is by then.
    Connections {
        target: FileManager
        function onFailed() {
            main.model.showError(qsTr("Yestercopy couldn't show the item in a file manager."))
        }
    }

    DropArea {
        objectName: "dropTarget"
        anchors.fill: parent
        keys: ["text/uri-list"]

        // Only a local file or folder is taken; the first of several.
        function firstFile(drag) {
            if (!drag.hasUrls || drag.urls.length === 0)
                return undefined
            const first = drag.urls[0]
            return String(first).startsWith("file:") ? first : undefined
        }

        onEntered: drag => {
            drag.accepted = firstFile(drag) !== undefined
            main.dropTargeted = drag.accepted
        }
        onExited: main.dropTargeted = false
        onDropped: drop => {
            main.dropTargeted = false
            const file = firstFile(drop)
            if (file === undefined) {
                drop.accepted = false
                return
            }
            drop.acceptProposedAction()
            // The drop is answered at once; the item opens from the event loop.
            Qt.callLater(() => main.model.openItem(file))
        }
    }

    ReplaceConfirmation {
        model: main.model
    }
    QuickLookWindow {
        model: main.model
    }
}

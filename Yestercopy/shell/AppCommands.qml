import QtQuick
import QtQuick.Controls
import QtQuick.Window
import ShellBasics
import SiblingShelf
import Yestercopy
import YestercopyShell

// The window's menu bar: the application's items, File, Edit, Versions and Help. Every item
// acts through the model, the updater, the About panel or the other-apps window.
MenuBar {
    id: commands

    required property AppModel model
    // Shows the About panel.
    signal showAboutPanel()

    // The text that Cut, Copy, Paste and Select All act on: the window's focused text field or
    // selectable text. A menu or dialog takes the focus while it is open; the text is kept.
    property Item editTarget: null

    function followFocus() {
        const item = Window.activeFocusItem
        if (item && typeof item.selectAll === "function" && item.selectedText !== undefined) {
            editTarget = item
            return
        }
        for (let above = item; above; above = above.parent) {
            if (above === Overlay.overlay)
                return
        }
        editTarget = null
    }

    readonly property var selectedVersion: model.selectedVersion
    readonly property bool versionHasCopy: selectedVersion !== undefined
                                           && selectedVersion.location !== undefined

    Connections {
        target: commands.Window.window
        function onActiveFocusItemChanged() { commands.followFocus() }
    }

    MenuBaseline {
        id: baseline
        close: CloseWindowAction {}
        help: MenuHelp {
            appName: "Yestercopy"
            shortcut: "Ctrl+?"
            onTriggered: commands.model.showHelp = true
        }
    }

    FittingMenu {
        objectName: "appMenu"
        title: "Yestercopy"
        Action {
            objectName: "about"
            text: qsTr("About Yestercopy")
            onTriggered: commands.showAboutPanel()
        }
        Action {
            objectName: "checkForUpdates"
            text: qsTr("Check for Updates…")
            onTriggered: Updater.check()
        }
        Action {
            objectName: "moreApps"
            text: qsTr("More Mac Apps…")
            onTriggered: MoreAppsWindow.show()
        }
        MenuSeparator {}
        Action {
            objectName: "quit"
            text: qsTr("Quit Yestercopy")
            shortcut: StandardKey.Quit
            onTriggered: Qt.quit()
        }
    }

    FittingMenu {
        objectName: "fileMenu"
        title: qsTr("File")
        Action {
            objectName: "open"
            text: qsTr("Open…")
            shortcut: "Ctrl+O"
            onTriggered: commands.model.chooseItem()
        }
        MenuSeparator {}
        ShortcutMenuItem { action: baseline.closeWindow }
    }

    FittingMenu {
        objectName: "editMenu"
        title: qsTr("Edit")
        Action {
            objectName: "undo"
            text: commands.model.undoTitle !== "" ? qsTr("Undo %1").arg(commands.model.undoTitle)
                                                  : qsTr("Undo Restore")
            shortcut: "Ctrl+Z"
            enabled: commands.model.undoStack.length > 0
            onTriggered: commands.model.undoLastRestore()
        }
        MenuSeparator {}
        Action {
            objectName: "cut"
            text: qsTr("Cut")
            shortcut: "Ctrl+X"
            enabled: commands.editTarget !== null && !commands.editTarget.readOnly
                     && commands.editTarget.selectedText !== ""
            onTriggered: commands.editTarget.cut()
        }
        Action {
            objectName: "copy"
            text: qsTr("Copy")
            shortcut: "Ctrl+C"
            enabled: commands.editTarget !== null && commands.editTarget.selectedText !== ""
            onTriggered: commands.editTarget.copy()
        }
        Action {
            objectName: "paste"
            text: qsTr("Paste")
            shortcut: "Ctrl+V"
            enabled: commands.editTarget !== null && !commands.editTarget.readOnly
                     && commands.editTarget.canPaste
            onTriggered: commands.editTarget.paste()
        }
        Action {
            objectName: "selectAll"
            text: qsTr("Select All")
            shortcut: "Ctrl+A"
            enabled: commands.editTarget !== null && commands.editTarget.length > 0
            onTriggered: commands.editTarget.selectAll()
        }
    }

    FittingMenu {
        objectName: "versionsMenu"
        title: qsTr("Versions")
        Action {
            objectName: "restoreCopy"
            text: qsTr("Restore a Copy")
            shortcut: "Ctrl+R"
            enabled: commands.versionHasCopy
            onTriggered: {
                if (commands.selectedVersion !== undefined)
                    commands.model.restoreCopy(commands.selectedVersion.id)
            }
        }
        Action {
            objectName: "replaceCurrent"
            text: qsTr("Replace Current…")
            shortcut: "Ctrl+Shift+R"
            enabled: commands.versionHasCopy
            onTriggered: {
                if (commands.selectedVersion !== undefined)
                    commands.model.confirmReplace = commands.selectedVersion.id
            }
        }
        Action {
            objectName: "quickLook"
            text: qsTr("Quick Look")
            shortcut: "Ctrl+Y"
            enabled: commands.versionHasCopy
            onTriggered: commands.model.quickLookURL = commands.selectedVersion !== undefined
                         ? commands.selectedVersion.location : undefined
        }
        MenuSeparator {}
        Action {
            objectName: "checkAgain"
            text: qsTr("Check Again")
            shortcut: "Ctrl+Alt+R"
            enabled: commands.model.item !== undefined
            onTriggered: commands.model.startScan()
        }
        Action {
            objectName: "hideRepeats"
            text: qsTr("Hide Repeated Versions")
            checkable: true
            checked: commands.model.hideRepeats
            onTriggered: commands.model.hideRepeats = checked
        }
    }

    HelpMenu {
        objectName: "helpMenu"
        title: qsTr("Help")
        baseline: baseline
    }
}

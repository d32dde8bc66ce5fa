import QtQuick
import QtQuick.Controls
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

    readonly property var selectedVersion: model.selectedVersion
    readonly property bool versionHasCopy: selectedVersion !== undefined
                                           && selectedVersion.location !== undefined

    MenuBaseline {
        id: baseline
        close: CloseWindowAction {}
        help: MenuHelp {
            appName: "Yestercopy"
            shortcut: "Ctrl+?"
            onTriggered: commands.model.showHelp = true
        }
    }

    Menu {
        objectName: "appMenu"
        title: "Yestercopy"
        delegate: ShortcutMenuItem {}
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

    Menu {
        objectName: "fileMenu"
        title: qsTr("File")
        delegate: ShortcutMenuItem {}
        Action {
            objectName: "open"
            text: qsTr("Open…")
            shortcut: "Ctrl+O"
            onTriggered: commands.model.chooseItem()
        }
        MenuSeparator {}
        ShortcutMenuItem { action: baseline.closeWindow }
    }

    Menu {
        objectName: "editMenu"
        title: qsTr("Edit")
        delegate: ShortcutMenuItem {}
        Action {
            objectName: "undo"
            text: commands.model.undoTitle !== "" ? qsTr("Undo %1").arg(commands.model.undoTitle)
                                                  : qsTr("Undo Restore")
            shortcut: "Ctrl+Z"
            enabled: commands.model.undoStack.length > 0
            onTriggered: commands.model.undoLastRestore()
        }
    }

    Menu {
        objectName: "versionsMenu"
        title: qsTr("Versions")
        delegate: ShortcutMenuItem {}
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

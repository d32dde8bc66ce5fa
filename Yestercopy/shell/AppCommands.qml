import QtQml
import QtQuick
import QtQuick.Controls
import QtQuick.Window
import ShellBasics
import SiblingShelf
import Yestercopy
import YestercopyShell

// The window's menu bar: the application's items, File, Edit, Versions and Help. Every item
// acts through the model, the updater, the About panel or the other-apps window. Each title has
// its mnemonic (Alt+letter opens its menu) and F10 opens the first menu; the items' shortcuts act
// in every window of the application.
MenuBar {
    id: commands

    required property AppModel model
    // Shows the About panel.
    signal showAboutPanel()

    // The text that Cut, Copy, Paste and Select All act on: the window's focused text field or
    // selectable text. A menu or dialog takes the focus while it is open; the text is kept.
    property Item editTarget: null

    // Where the keyboard was before a menu took it: it goes back there when the menu closes.
    property Item keyboardHome: null

    // Whether `item` lies in a menu, a dialog or this bar, which take the keyboard only for a
    // while.
    function passing(item) {
        for (let above = item; above; above = above.parent) {
            if (above === Overlay.overlay || above === commands)
                return true
        }
        return false
    }

    function followFocus() {
        const item = Window.activeFocusItem
        if (passing(item))
            return
        keyboardHome = item
        // A target that says whether it has a selection is asked only that: its text may be
        // long and is made only when it is copied.
        editTarget = item && typeof item.selectAll === "function"
                     && (item.hasSelection !== undefined || item.selectedText !== undefined)
                     ? item : null
    }

    // Whether the edit target has something selected.
    readonly property bool targetHasSelection: editTarget !== null
        && (editTarget.hasSelection !== undefined ? editTarget.hasSelection
                                                  : editTarget.selectedText !== "")

    // The title of the bar's menu `index`.
    function title(index) {
        return commands.itemAt(index)
    }

    // Opens the menu `index` as a click on its title does.
    function openMenu(index) {
        const shown = title(index)
        if (shown && shown.menu && !shown.menu.visible)
            shown.triggered()
    }

    // Once a menu has closed and no other has opened in its place: no title stays highlighted,
    // the next click on a title opens its menu, and the keyboard goes back where it was. A menu
    // closed by Escape or by a click elsewhere leaves the bar still in its menu mode, with the
    // title highlighted; the title's own trigger takes it out of that mode, as a second click on
    // it would.
    function settle() {
        for (let i = 0; i < commands.count; ++i) {
            if (commands.menuAt(i) && commands.menuAt(i).visible)
                return
        }
        // The trigger hands the keyboard to the title for a moment, which would clear a text's
        // selection: it is kept and given back with the keyboard.
        const home = commands.keyboardHome
        const selection = home && typeof home.select === "function"
                          && home.selectionStart !== home.selectionEnd
                          ? [home.selectionStart, home.selectionEnd] : null
        for (let i = 0; i < commands.count; ++i) {
            const shown = title(i)
            if (!shown || !shown.highlighted)
                continue
            // A title with the keyboard is already out of the menu mode.
            if (!shown.activeFocus)
                shown.triggered()
            shown.highlighted = false
        }
        const focused = Window.activeFocusItem
        if (home && (!focused || passing(focused))) {
            home.forceActiveFocus()
            if (selection)
                home.select(selection[0], selection[1])
        }
    }

    readonly property var selectedVersion: model.selectedVersion
    // The replace confirmation holds the window while it asks: nothing else acts on the item
    // or its versions meanwhile, by menu or by key.
    readonly property bool confirming: model.confirmReplace !== undefined
    readonly property bool versionHasCopy: !confirming && selectedVersion !== undefined
                                           && selectedVersion.location !== undefined

    Connections {
        target: commands.Window.window
        function onActiveFocusItemChanged() { commands.followFocus() }
    }

    // Every menu: its title shows highlighted while it is open, and the bar settles once it
    // has closed.
    Instantiator {
        model: commands.menus
        delegate: Connections {
            required property int index
            target: commands.menuAt(index)
            function onAboutToShow() {
                if (commands.title(index))
                    commands.title(index).highlighted = true
            }
            function onClosed() { Qt.callLater(commands.settle) }
        }
    }

    Shortcut {
        sequence: "F10"
        onActivated: commands.openMenu(0)
    }

    // The window without a menu bar that has the keyboard (About, Quick Look…), where the items'
    // shortcuts act as they do in this window; none while this window, a modal alert or the open
    // panel has it. The keys that window answers itself (its `ownKeys`) stay its own.
    readonly property var otherWindow: {
        const key = baseline.close.keyWindow
        return key && key !== commands.Window.window && key.modality === Qt.NonModal ? key : null
    }
    function ownedByOtherWindow(sequence) {
        const own = commands.otherWindow ? commands.otherWindow.ownKeys : undefined
        return own !== undefined && own.indexOf(sequence) >= 0
    }
    Instantiator {
        model: [quitAction, openAction, undoAction, restoreCopyAction, replaceCurrentAction,
                quickLookAction, checkAgainAction, baseline.helpItem]
        delegate: Shortcut {
            required property Action modelData
            sequence: modelData.shortcut
            context: Qt.ApplicationShortcut
            enabled: commands.otherWindow !== null && modelData.enabled
                     && !commands.ownedByOtherWindow(String(modelData.shortcut))
            onActivated: modelData.trigger()
        }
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
        title: "&Yestercopy"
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
            id: quitAction
            objectName: "quit"
            text: qsTr("Quit Yestercopy")
            // Ctrl+Q on every desktop: some give the standard Quit key no binding at all.
            shortcut: "Ctrl+Q"
            onTriggered: Qt.quit()
        }
    }

    FittingMenu {
        objectName: "fileMenu"
        title: qsTr("&File")
        Action {
            id: openAction
            objectName: "open"
            text: qsTr("Open…")
            shortcut: "Ctrl+O"
            enabled: !commands.confirming
            onTriggered: commands.model.chooseItem()
        }
        MenuSeparator {}
        ShortcutMenuItem { action: baseline.closeWindow }
    }

    FittingMenu {
        objectName: "editMenu"
        title: qsTr("&Edit")
        Action {
            id: undoAction
            objectName: "undo"
            text: commands.model.undoTitle !== "" ? qsTr("Undo %1").arg(commands.model.undoTitle)
                                                  : qsTr("Undo Restore")
            shortcut: "Ctrl+Z"
            enabled: !commands.confirming && commands.model.undoStack.length > 0
            onTriggered: commands.model.undoLastRestore()
        }
        MenuSeparator {}
        Action {
            objectName: "cut"
            text: qsTr("Cut")
            shortcut: "Ctrl+X"
            enabled: commands.targetHasSelection && !commands.editTarget.readOnly
            onTriggered: commands.editTarget.cut()
        }
        Action {
            objectName: "copy"
            text: qsTr("Copy")
            shortcut: "Ctrl+C"
            enabled: commands.targetHasSelection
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
        title: qsTr("&Versions")
        Action {
            id: restoreCopyAction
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
            id: replaceCurrentAction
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
            id: quickLookAction
            objectName: "quickLook"
            text: qsTr("Quick Look")
            shortcut: "Ctrl+Y"
            enabled: commands.versionHasCopy
            onTriggered: commands.model.quickLookURL = commands.selectedVersion !== undefined
                         ? commands.selectedVersion.location : undefined
        }
        MenuSeparator {}
        Action {
            id: checkAgainAction
            objectName: "checkAgain"
            text: qsTr("Check Again")
            shortcut: "Ctrl+Alt+R"
            enabled: !commands.confirming && commands.model.item !== undefined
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
        title: qsTr("&Help")
        baseline: baseline
    }
}

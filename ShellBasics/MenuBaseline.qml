import QtQuick
import QtQuick.Controls
import ShellBasics

// The standard items of a single-window application's File and Help menus: `closeWindow`
// ("Close Window", Ctrl+W) for the File menu and `helpItem` followed, when `help` is set, by
// `helpItems` for the Help menu (HelpMenu puts them there). Without `help`, `helpItem` is the
// standard one: the application's help in the desktop's help viewer. Their titles follow the
// module's language. Place it inside the window, for example in its MenuBar, so that the
// shortcuts work in that window; in the application's other windows Ctrl+W closes them.
QtObject {
    id: baseline

    required property CloseWindowAction close
    property MenuHelp help: null
    default property list<QtObject> helpItems

    readonly property Action closeWindow: Action {
        text: baseline.close.title
        shortcut: "Ctrl+W"
        onTriggered: baseline.close.run()
    }

    // The other windows (About, alerts, previews…) have no menu bar; there Ctrl+W runs the same
    // close action, so that it closes whichever window has the keyboard.
    readonly property Shortcut closeOtherWindow: Shortcut {
        sequence: baseline.closeWindow.shortcut
        context: Qt.ApplicationShortcut
        enabled: baseline.close.keyWindow !== null
                 && baseline.close.keyWindow !== baseline.close.windowOf(baseline)
        onActivated: baseline.close.run()
    }

    // The standard Help group's item, kept when the application brings no help of its own.
    readonly property MenuHelp standardHelp: MenuHelp {
        appName: Qt.application.displayName
        url: "help:" + Qt.application.name.toLowerCase()
    }
    readonly property MenuHelp shownHelp: baseline.help !== null ? baseline.help
                                                                  : baseline.standardHelp

    readonly property Action helpItem: Action {
        text: baseline.shownHelp ? baseline.shownHelp.title : ""
        shortcut: baseline.shownHelp ? baseline.shownHelp.shortcut : ""
        onTriggered: baseline.shownHelp.trigger()
    }
}

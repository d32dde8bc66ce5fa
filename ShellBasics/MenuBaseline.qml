import QtQuick
import QtQuick.Controls
import ShellBasics

// The standard items of a single-window application's File and Help menus: `closeWindow`
// ("Close Window", Ctrl+W) for the File menu and, when `help` is set, `helpItem` followed by
// `helpItems` for the Help menu (HelpMenu puts them there). Their titles follow the module's
// language. Place it inside the window, for example in its MenuBar, so that the shortcuts
// work in that window.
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

    // Without `help` it has no title or shortcut and is disabled; HelpMenu leaves it out.
    readonly property Action helpItem: Action {
        text: baseline.help ? baseline.help.title : ""
        shortcut: baseline.help ? baseline.help.shortcut : ""
        enabled: baseline.help !== null
        onTriggered: baseline.help.trigger()
    }
}

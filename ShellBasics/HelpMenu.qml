import QtQuick
import QtQuick.Controls
import ShellBasics

// A Help menu that opens with the baseline's help group: its `helpItem`, then its `helpItems`
// (actions, menu items, separators or submenus), followed by whatever is declared inside.
// Without a `help` the baseline adds nothing. The title is the application's to set.
Menu {
    id: menu

    required property MenuBaseline baseline

    delegate: ShortcutMenuItem {}

    Component.onCompleted: {
        if (!baseline.help)
            return
        menu.insertAction(0, baseline.helpItem)
        let index = 1
        for (let i = 0; i < baseline.helpItems.length; ++i) {
            const entry = baseline.helpItems[i]
            if (entry instanceof Action)
                menu.insertAction(index++, entry)
            else if (entry instanceof Menu)
                menu.insertMenu(index++, entry)
            else if (entry instanceof Item)
                menu.insertItem(index++, entry)
        }
    }
}

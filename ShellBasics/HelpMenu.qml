import QtQuick
import QtQuick.Controls
import ShellBasics

// A Help menu that opens with the baseline's help group: its `helpItem`, then, when the
// baseline has a `help`, its `helpItems` (actions, menu items, separators or submenus),
// followed by whatever is declared inside. Without a `help` the group is the standard help
// item, so the menu is never empty. The title is the application's to set.
FittingMenu {
    id: menu

    required property MenuBaseline baseline

    Component.onCompleted: {
        menu.insertAction(0, baseline.helpItem)
        if (!baseline.help)
            return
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

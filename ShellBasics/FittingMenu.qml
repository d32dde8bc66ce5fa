import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import ShellBasics

// A menu as wide as its widest item with its shortcut, as desktop menus are, instead of a fixed
// width that cuts titles off. Only an item wider than `maximumWidth` is shortened, in the
// middle of its title, so that both ends stay readable.
Menu {
    id: menu

    property real maximumWidth: 480

    delegate: ShortcutMenuItem {}

    implicitWidth: {
        let widest = 0
        for (let i = 0; i < count; ++i) {
            const item = itemAt(i)
            if (item instanceof T.MenuItem && item.contentItem)
                widest = Math.max(widest, item.contentItem.implicitWidth + item.leftPadding
                                          + item.rightPadding)
        }
        return Math.min(maximumWidth, widest + leftPadding + rightPadding)
    }
}

import QtQuick
import QtQuick.Controls

// A menu item that shows its action's shortcut at its right edge, as desktop menus do; an item
// without a shortcut shows none. Use it as a Menu's delegate or in place of MenuItem.
MenuItem {
    id: control

    readonly property string shortcutText: keys.nativeText

    // Only reads the shortcut's text for this platform: disabled, it never takes the keys.
    Shortcut {
        id: keys
        enabled: false
        sequence: control.action ? control.action.shortcut : ""
    }

    contentItem: Item {
        readonly property color textColor: control.highlighted ? control.palette.highlightedText
                                                               : control.palette.text
        readonly property real indicatorPadding: control.checkable && control.indicator
                                                 ? control.indicator.width + control.spacing : 0

        implicitWidth: indicatorPadding + label.implicitWidth
                       + (control.shortcutText ? 3 * control.spacing + keysLabel.implicitWidth : 0)
        implicitHeight: Math.max(label.implicitHeight, keysLabel.implicitHeight)

        Text {
            id: label
            anchors.left: parent.left
            anchors.leftMargin: parent.indicatorPadding
            anchors.right: keysLabel.left
            anchors.rightMargin: control.shortcutText ? 3 * control.spacing : 0
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            textFormat: Text.PlainText
            font: control.font
            color: parent.textColor
            elide: Text.ElideMiddle
        }
        Text {
            id: keysLabel
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: control.shortcutText
            textFormat: Text.PlainText
            font: control.font
            color: parent.textColor
        }
    }
}

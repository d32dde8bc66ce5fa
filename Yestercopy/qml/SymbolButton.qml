import QtQuick
import QtQuick.Controls
import Yestercopy

// A button that shows a symbol before its title (or the symbol alone), with an optional
// tooltip, ringed while it has the keyboard's focus: the form of the toolbar, action bar and
// message bar buttons.
Button {
    id: button

    property string symbol
    // Shown while the pointer rests on the button; none when empty.
    property string help
    property bool symbolOnly: false

    readonly property color foreground: enabled ? (highlighted ? "white" : Style.primary)
                                                : Style.tertiary

    activeFocusOnTab: true
    Accessible.name: text
    Accessible.description: help

    HelpTip {
        text: button.help
        visible: button.help !== "" && button.hovered
    }
    FocusRing {
        objectName: "focusRing"
        visible: button.visualFocus
    }

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight

        Row {
            id: row
            anchors.centerIn: parent
            spacing: 5

            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                visible: button.symbol !== ""
                symbol: button.symbol
                size: Style.bodySize + 3
                color: button.foreground
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                visible: !button.symbolOnly
                text: button.text
                textFormat: Text.PlainText
                color: button.foreground
            }
        }
    }
}

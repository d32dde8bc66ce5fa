import QtQuick
import QtQuick.Controls

// A control's tooltip, drawn as plain text: help texts can hold names from the user's disks,
// which must never be read as markup. Declare it inside the control and bind `visible`.
ToolTip {
    id: tip

    objectName: "helpTip"
    delay: 600

    contentItem: Text {
        text: tip.text
        textFormat: Text.PlainText
        font: tip.font
        wrapMode: Text.Wrap
        color: tip.palette.toolTipText
    }
}

import QtQuick
import QtQuick.Controls
import Yestercopy

// A small capsule label; its text stays on one line and is cut with an ellipsis when the chip
// is given less than its natural width.
Rectangle {
    id: chip

    property string text
    // The symbol before the text; none when empty.
    property string symbol
    property color tint: Style.secondary

    implicitWidth: 16 + (glyph.visible ? glyph.implicitWidth + row.spacing : 0)
                   + label.implicitWidth
    implicitHeight: row.implicitHeight + 6
    radius: height / 2
    color: Style.faded(chip.tint, 0.12)
    Accessible.role: Accessible.StaticText
    Accessible.name: chip.text

    Row {
        id: row
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4

        Symbol {
            id: glyph
            objectName: "chipSymbol"
            anchors.verticalCenter: parent.verticalCenter
            visible: chip.symbol !== ""
            symbol: chip.symbol
            color: chip.tint
            size: Style.captionSize + 2
        }
        Label {
            id: label
            objectName: "chipText"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth,
                            chip.width - 16 - (glyph.visible ? glyph.width + row.spacing : 0))
            text: chip.text
            textFormat: Text.PlainText
            font.pixelSize: Style.captionSize
            font.weight: Font.Medium
            color: chip.tint
            maximumLineCount: 1
            elide: Text.ElideRight
            Accessible.ignored: true
        }
    }
}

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

    // Not glyph.visible, which is false while the chip's parent is hidden: the chip would
    // be measured without its symbol.
    readonly property real symbolWidth: symbol !== "" ? glyph.implicitWidth + row.spacing : 0

    // Whole pixels: layouts round sizes, and a chip rounded down would cut its text.
    implicitWidth: Math.ceil(16 + symbolWidth + label.implicitWidth)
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
            visible: chip.symbolWidth > 0
            symbol: chip.symbol
            color: chip.tint
            size: Style.captionSize + 2
        }
        Label {
            id: label
            objectName: "chipText"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, chip.width - 16 - chip.symbolWidth)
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

import QtQuick
import Yestercopy

// A platform symbol drawn from the icon font, e.g. Symbol { symbol: "doc.on.doc"; size: 16 }.
// Symbols are decoration: hidden from accessibility.
Text {
    id: glyph

    // The symbol's name; a name the map lacks shows a fallback glyph.
    property string symbol
    property real size: Style.bodySize + 3

    text: ViewKit.symbolGlyph(symbol)
    textFormat: Text.PlainText
    font.family: ViewKit.symbolFontFamily
    font.pixelSize: size
    color: Style.primary
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    Accessible.ignored: true
}

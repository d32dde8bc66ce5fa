import QtQuick
import QtQuick.Layouts
import Yestercopy

// One of the program's own texts in Markdown (bold, inline code), wrapped to the width it is
// given and never cut. Every line feed starts a new line, and a number at the start of a line
// stays a plain character rather than starting a list. Never give it text from outside.
//
// A TextEdit rather than a Text: in a layout, a wrapped Markdown Text keeps the height of its
// first, narrow layout. Read-only and never focused, so that keys such as Escape reach the page.
TextEdit {
    id: note

    property string markdown

    text: note.markdown.split("\n").map(line => line.replace(/^(\d+)\./, "$1\\.")).join("\\\n")
    textFormat: TextEdit.MarkdownText
    readOnly: true
    activeFocusOnPress: false
    wrapMode: TextEdit.Wrap
    font.pixelSize: Style.bodySize
    color: Style.primary
    Layout.fillWidth: true
    Accessible.role: Accessible.StaticText
    Accessible.name: note.markdown.replace(/\*\*|`/g, "")
}

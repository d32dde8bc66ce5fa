import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yestercopy

// A short tinted notice with a symbol, as wide as its container; its text is shown exactly as
// given (never as rich text) and wraps over as many lines as it needs.
Rectangle {
    id: note

    property string symbol
    property color tint: Style.secondary
    property string text

    implicitWidth: row.implicitWidth + 20
    implicitHeight: row.implicitHeight + 20
    Layout.fillWidth: true
    radius: 8
    color: Style.faded(note.tint, 0.08)
    Accessible.role: Accessible.StaticText
    Accessible.name: note.text

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 10
        spacing: 8

        Symbol {
            objectName: "noteSymbol"
            symbol: note.symbol
            color: note.tint
            size: Style.calloutSize + 4
            Layout.alignment: Qt.AlignTop
        }
        Label {
            objectName: "noteText"
            text: note.text
            textFormat: Text.PlainText
            font.pixelSize: Style.calloutSize
            color: Style.primary
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            Accessible.ignored: true
        }
    }
}

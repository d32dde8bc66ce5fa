import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yestercopy

// A titled box tinted with its accent, around any content. It takes the full width of its
// container (set width, or use it in a layout); children placed in it stack below the heading,
// and a child that should wrap sets Layout.fillWidth: true.
Item {
    id: card

    property string title
    // The symbol before the title; none when empty.
    property string symbol
    property color tint: Style.accent
    default property alias content: body.data

    implicitWidth: column.implicitWidth + 28
    implicitHeight: column.implicitHeight + 28
    Layout.fillWidth: true

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: Style.faded(card.tint, 0.07)
        border.color: Style.faded(card.tint, 0.18)
        border.width: 1
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 14
        spacing: 10

        RowLayout {
            spacing: 8
            Layout.fillWidth: true

            Symbol {
                objectName: "cardSymbol"
                visible: card.symbol !== ""
                symbol: card.symbol
                color: card.tint
                size: Style.headlineSize + 4
            }
            Label {
                objectName: "cardTitle"
                text: card.title
                textFormat: Text.PlainText
                font.pixelSize: Style.headlineSize
                font.bold: true
                color: Style.primary
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
            }
        }

        ColumnLayout {
            id: body
            spacing: 6
            Layout.fillWidth: true
        }
    }
}

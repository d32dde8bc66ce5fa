import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import SiblingShelf

// One row's label: the icon tile, the name over its description, and the outward arrow.
RowLayout {
    id: row

    required property string glyph
    required property color tint
    required property string title
    // Empty for a row with one line of text.
    property string subtitle: ""

    spacing: 12

    IconTile {
        glyph: row.glyph
        tint: row.tint
        Layout.topMargin: 2
        Layout.bottomMargin: 2
        Layout.alignment: Qt.AlignVCenter
    }

    ColumnLayout {
        spacing: 2
        Layout.fillWidth: true
        Layout.topMargin: 2
        Layout.bottomMargin: 2
        Layout.alignment: Qt.AlignVCenter

        // Names and descriptions come from the feed: never read them as markup.
        Label {
            text: row.title
            textFormat: Text.PlainText
            font.pixelSize: MoreAppsStyle.headlineSize
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignLeft
            Layout.fillWidth: true
            Accessible.ignored: true
        }
        Label {
            visible: row.subtitle.length > 0
            text: row.subtitle
            textFormat: Text.PlainText
            font.pixelSize: MoreAppsStyle.calloutSize
            color: row.palette.placeholderText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignLeft
            Layout.fillWidth: true
            Accessible.ignored: true
        }
    }

    Text {
        text: MoreAppsStyle.iconGlyph("arrow.up.forward.app")
        textFormat: Text.PlainText
        color: MoreAppsStyle.accentColor
        font.family: MoreAppsStyle.iconFontFamily
        font.pixelSize: 16
        Layout.alignment: Qt.AlignVCenter
        Accessible.ignored: true
    }
}

import QtQuick
import SiblingShelf

// A white symbol on a rounded tile filled with a gentle gradient of the tint.
Rectangle {
    id: tile

    required property string glyph
    required property color tint

    implicitWidth: 36
    implicitHeight: 36
    radius: 8
    gradient: Gradient {
        GradientStop { position: 0.0; color: Qt.lighter(tile.tint, 1.18) }
        GradientStop { position: 1.0; color: tile.tint }
    }

    Text {
        objectName: "symbol"
        anchors.centerIn: parent
        text: tile.glyph
        textFormat: Text.PlainText
        color: "white"
        font.family: MoreAppsStyle.iconFontFamily
        font.pixelSize: 18
        font.weight: Font.DemiBold
        Accessible.ignored: true
    }
}

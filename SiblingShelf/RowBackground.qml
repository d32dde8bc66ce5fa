import QtQuick
import QtQuick.Controls

// A row's background inside the grouped section: a hairline above it, a tint while pressed.
Item {
    id: background

    property bool pressed: false
    property bool showsSeparator: false

    Rectangle {
        anchors.fill: parent
        color: background.palette.text
        opacity: background.pressed ? 0.08 : 0
    }
    Rectangle {
        visible: background.showsSeparator
        x: 58
        width: parent.width - x
        height: 1
        color: background.palette.mid
        opacity: 0.6
    }
}

import QtQuick
import Yestercopy

// The ring around a control or pane that has the keyboard's focus, in the accent colour; it
// fills its parent unless anchored otherwise, and its user says when it shows.
Rectangle {
    anchors.fill: parent
    radius: 4
    color: "transparent"
    border.color: Style.accent
    border.width: 2
}

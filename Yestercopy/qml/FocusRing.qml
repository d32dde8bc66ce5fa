import QtQuick
import Yestercopy

// The ring that marks what has the keyboard's focus: an accent line `offset` points outside its
// parent's edge, with the window showing between, so that it reads apart from a button's own
// frame and from the default button's fill. A pane, which meets its neighbours at its edge,
// keeps it on the edge (offset 0). It fills its parent unless anchored otherwise, and its user
// says when it shows.
Rectangle {
    // How far outside the edge the ring lies, and the corner radius of what it surrounds.
    property real offset: 3
    property real innerRadius: 3

    anchors.fill: parent
    anchors.margins: -offset
    radius: innerRadius + offset
    color: "transparent"
    border.color: Style.accent
    border.width: 2
}

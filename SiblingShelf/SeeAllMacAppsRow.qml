import QtQuick
import QtQuick.Controls
import SiblingShelf

// The last row: the maker's page of all applications.
AbstractButton {
    id: button

    required property string label
    required property url link
    // The environment's open-URL action.
    required property var openURL
    property bool showsSeparator: false

    leftPadding: 10
    rightPadding: 10
    topPadding: 3
    bottomPadding: 3
    hoverEnabled: true

    contentItem: MoreAppsRow {
        glyph: MoreAppsStyle.iconGlyph("square.grid.2x2.fill")
        tint: MoreAppsStyle.tint("gray")
        title: button.label
    }
    background: RowBackground {
        pressed: button.pressed
        showsSeparator: button.showsSeparator
    }

    onClicked: button.openURL(button.link)

    Accessible.role: Accessible.Link
    Accessible.name: button.label

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}

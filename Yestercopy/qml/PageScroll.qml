import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yestercopy

// The vertical scrolling container of a full page. Its children stack in a column as wide as
// the page. Launched with "-snapshot", the page is laid out at its full height without a scroll
// view, from the top (for screenshots of whole pages).
Item {
    id: page

    // Read once, when the page is made.
    property bool laidOutInFull: ViewKit.snapshotLaunch
    property alias spacing: column.spacing
    default property alias content: column.data

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight

    Flickable {
        id: scroller
        objectName: "pageScroller"
        anchors.fill: parent
        visible: !page.laidOutInFull
        enabled: !page.laidOutInFull
        clip: true
        contentWidth: width
        contentHeight: column.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            policy: scroller.contentHeight > scroller.height ? ScrollBar.AlwaysOn
                                                             : ScrollBar.AlwaysOff
        }
    }

    ColumnLayout {
        id: column
        objectName: "pageColumn"
        parent: page.laidOutInFull ? page : scroller.contentItem
        x: 0
        y: 0
        width: page.width
        height: implicitHeight
        spacing: 0
    }
}

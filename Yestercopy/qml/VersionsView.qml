import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yestercopy

// The page of an open item: its header, and the version list beside the detail pane; the
// message bar below it is the window's (MainView).
ColumnLayout {
    id: page

    required property AppModel model

    spacing: 0

    ItemHeader {
        model: page.model
        Layout.fillWidth: true
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Style.faded(Style.primary, 0.12)
    }
    SplitView {
        id: split
        objectName: "versionsSplit"
        Layout.fillWidth: true
        Layout.fillHeight: true
        orientation: Qt.Horizontal

        VersionList {
            model: page.model
            SplitView.minimumWidth: 320
            SplitView.preferredWidth: 370
            // In a narrow window the list stops where the detail pane keeps its least width.
            SplitView.maximumWidth: Math.max(SplitView.minimumWidth,
                                             Math.min(480, split.width - 420 - 2))
        }
        VersionDetail {
            model: page.model
            SplitView.minimumWidth: 420
            SplitView.fillWidth: true
        }
    }
}

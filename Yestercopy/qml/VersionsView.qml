import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yestercopy

// The page of an open item: its header, the version list beside the detail pane, and the
// message bar while the model has a message.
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
        objectName: "versionsSplit"
        Layout.fillWidth: true
        Layout.fillHeight: true
        orientation: Qt.Horizontal

        VersionList {
            model: page.model
            SplitView.minimumWidth: 320
            SplitView.preferredWidth: 370
            SplitView.maximumWidth: 480
        }
        VersionDetail {
            model: page.model
            SplitView.minimumWidth: 420
            SplitView.fillWidth: true
        }
    }
    ToastBar {
        objectName: "toastBar"
        model: page.model
        visible: page.model.toast !== undefined
        Layout.fillWidth: true
    }
}

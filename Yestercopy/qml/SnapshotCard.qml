import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yestercopy

// The home screen's count of local snapshots on this Mac's disk.
Card {
    id: card

    // The number of local snapshots; undefined until the home status has counted them.
    property var count

    title: qsTr("Local snapshots")
    symbol: "camera.metering.matrix"
    tint: count !== undefined && count > 0 ? Style.green : Style.secondary

    Label {
        objectName: "snapshotStatus"
        text: card.count === undefined
              ? qsTr("Checking…")
              : qsTr("%1 on this Mac's disk. macOS keeps them about 24 hours.").arg(String(card.count))
        textFormat: Text.PlainText
        font.pixelSize: Style.bodySize
        color: Style.primary
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
}

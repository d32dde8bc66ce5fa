import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yestercopy

// The home screen's Time Machine status: the backup state in a line, and a note when a
// destination is on the network.
Card {
    id: card

    // The BackupState; undefined while the home status is being gathered. (Item already has a
    // `state`.)
    property var backupState
    // The backup destinations (Destination values).
    property var destinations: []

    readonly property string kind: backupState === undefined ? "" : backupState.kind
    // Shown as it is, not translated.
    readonly property string statusLine: {
        const state = card.backupState
        if (state === undefined)
            return "Checking…"
        switch (state.kind) {
        case "ready": {
            const n = state.backups
            const name = state.destination === undefined ? "Backup disk"
                                                         : Names.inSentence(state.destination)
            return name + " is connected: " + String(n) + " backup" + (n === 1 ? "" : "s") + "."
        }
        case "disconnected":
            return (state.destination === undefined ? "The backup disk"
                                                    : Names.inSentence(state.destination))
                    + " isn't connected. Connect it to see older versions."
        case "failed":
            return state.message
        case "notSetUp":
            return "No backup disk is set up. Local snapshots still work."
        default:
            return "Yestercopy needs Full Disk Access to read the backups."
        }
    }
    readonly property bool hasNetworkDestination: {
        const list = card.destinations
        if (!list)
            return false
        for (let i = 0; i < list.length; ++i) {
            if (list[i].isNetwork)
                return true
        }
        return false
    }

    title: qsTr("Time Machine")
    symbol: "externaldrive.badge.timemachine"
    tint: kind === "ready" ? Style.green
        : kind === "failed" || kind === "needsFullDiskAccess" ? Style.orange
        : Style.secondary

    Label {
        objectName: "backupStatus"
        text: card.statusLine
        textFormat: Text.PlainText
        font.pixelSize: Style.bodySize
        color: Style.primary
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    Label {
        objectName: "networkNote"
        visible: card.hasNetworkDestination
        text: qsTr("Network backups can take a while to list.")
        textFormat: Text.PlainText
        font.pixelSize: Style.captionSize
        color: Style.secondary
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
}

import QtQuick
import QtQuick.Layouts
import Yestercopy

// Why versions may be missing from a scan: the state of the backups, and a word on slow network
// backups. At most two notes; nothing when all is well.
Item {
    id: notes

    // The Scan.
    required property var scan

    // Nothing could open the Full Disk Access settings.
    signal privacySettingsFailed

    readonly property string kind: scan.backups.kind
    readonly property int unreadable: scan.backupsUnreadable
    readonly property bool networkNote: kind === "ready" && scan.destinations.some(d => d.isNetwork)

    implicitWidth: column.implicitWidth + 24
    implicitHeight: column.implicitHeight + 10
    Layout.fillWidth: true

    ColumnLayout {
        id: column
        x: 12
        y: 10
        width: notes.width - 24
        spacing: 8

        Note {
            objectName: "unreadableNote"
            visible: notes.kind === "ready" && notes.unreadable >= 1
            symbol: "lock"
            tint: Style.orange
            text: notes.unreadable + " backup" + (notes.unreadable === 1 ? "" : "s")
                  + " couldn't be opened. If this keeps happening, turn on Full Disk Access (Help)."
        }
        Note {
            objectName: "disconnectedNote"
            visible: notes.kind === "disconnected"
            symbol: "externaldrive.badge.xmark"
            tint: Style.orange
            text: ((notes.scan.backups.destination ?? null) !== null
                   ? Names.inSentence(notes.scan.backups.destination) : "Your backup disk")
                  + " isn't connected, so only local snapshots (about the last 24 hours) are listed. Connect it and click Check Again."
        }
        Note {
            objectName: "failedNote"
            visible: notes.kind === "failed"
            symbol: "exclamationmark.triangle"
            tint: Style.orange
            text: "Time Machine said: " + notes.scan.backups.message
        }
        Note {
            objectName: "notSetUpNote"
            visible: notes.kind === "notSetUp"
            symbol: "externaldrive.badge.questionmark"
            tint: Style.secondary
            text: "Time Machine isn't set up on this Mac, so only local snapshots are listed."
        }
        FullDiskAccessNote {
            objectName: "fullDiskAccessNote"
            visible: notes.kind === "needsFullDiskAccess"
            onPrivacySettingsFailed: notes.privacySettingsFailed()
        }
        Note {
            objectName: "networkNote"
            visible: notes.networkNote
            symbol: "network"
            tint: Style.secondary
            text: "Network backups are slow to read; give it a moment."
        }
    }
}

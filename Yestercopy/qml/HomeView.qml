import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yestercopy

// The page shown while no item is open: the drop zone, the state of Time Machine, the local
// snapshots and Full Disk Access, and how to reach the app from Finder.
PageScroll {
    id: home

    required property AppModel model
    // A drag with a file hovers over the window (the window takes the drop).
    property bool dropTargeted: false
    // The drop zone's Choose… answers Ctrl+O unless the window's menu does.
    property bool menuOwnsOpen: false

    ColumnLayout {
        spacing: 18
        Layout.fillWidth: true
        Layout.margins: 24

        PaneHeader {
            title: qsTr("Previous Versions")
            subtitle: qsTr("Pick a file or folder to see its earlier copies from Time Machine and local snapshots, compare them and get one back.")
        }

        DropZone {
            objectName: "dropZone"
            targeted: home.dropTargeted
            ownsShortcut: !home.menuOwnsOpen
            onChoose: home.model.chooseItem()
        }

        RowLayout {
            spacing: 14
            Layout.fillWidth: true

            // Equal preferred widths share the row evenly.
            BackupCard {
                objectName: "backupCard"
                backupState: home.model.home.backups
                destinations: home.model.home.destinations
                Layout.preferredWidth: 1
                Layout.alignment: Qt.AlignTop
            }
            SnapshotCard {
                objectName: "snapshotCard"
                count: home.model.home.snapshots
                Layout.preferredWidth: 1
                Layout.alignment: Qt.AlignTop
            }
            AccessCard {
                objectName: "accessCard"
                granted: home.model.home.fullDiskAccess
                model: home.model
                Layout.preferredWidth: 1
                Layout.alignment: Qt.AlignTop
            }
        }

        Card {
            objectName: "finderCard"
            title: qsTr("From Finder")
            symbol: "cursorarrow.click.2"
            tint: Style.accent

            MarkdownNote {
                objectName: "finderHowTo"
                markdown: qsTr("Right-click a file or folder › **Services** › **Previous Versions…** (on some Macs it's under **Quick Actions**, or in Finder's menu › Services). You can also drop it on Yestercopy's Dock icon.")
            }
            MarkdownNote {
                objectName: "finderMissing"
                markdown: qsTr("Missing from the menu? System Settings › Keyboard › Keyboard Shortcuts › Services › Files and Folders › switch on Previous Versions….")
                font.pixelSize: Style.calloutSize
                color: Style.secondary
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yestercopy

// The help page, shown in place of the window's content while the model's showHelp is set.
PageScroll {
    id: help

    required property AppModel model

    // Back to what the window showed before.
    function done() {
        help.model.showHelp = false
    }

    Shortcut {
        sequences: [StandardKey.Cancel]
        enabled: help.visible
        onActivated: help.done()
    }

    ColumnLayout {
        spacing: 16
        Layout.fillWidth: true
        Layout.margins: 24

        RowLayout {
            Layout.fillWidth: true

            PaneHeader {
                title: qsTr("Yestercopy Help")
                subtitle: qsTr("Find the earlier copies of a file or folder that Time Machine keeps, and get one back.")
            }
            Button {
                objectName: "doneButton"
                text: qsTr("Done")
                activeFocusOnTab: true
                onClicked: help.done()
            }
        }

        Card {
            title: "Getting an earlier version back"
            symbol: "clock.arrow.circlepath"
            tint: Style.accent

            MarkdownNote {
                objectName: "helpGettingBack"
                markdown: qsTr("1. In Finder, right-click the file or folder › **Services** › **Previous Versions…** (or drop it on the window or the Dock icon, or use File › Open…).\n2. Pick a date on the left. Time Machine versions show their size and whether they differ from now; a local snapshot is opened (read-only) when you pick it.\n3. Look at **Changes** (text files, line by line) or **Preview** (Quick Look), then **Restore a Copy**: it lands next to the original as “Plan (Nov 9 3pm).txt”. **Replace Current…** puts it in the original's place and moves the current one to the Trash; Edit › Undo brings it back.\n4. For a folder, Yestercopy lists what was deleted, changed or added since that version. **Put Back** restores a deleted item under its own name.")
            }
        }

        Card {
            title: "Full Disk Access (once)"
            symbol: "lock.shield"
            tint: Style.orange

            // The card's own spacing between the text and the button.
            ColumnLayout {
                spacing: 10
                Layout.fillWidth: true

                MarkdownNote {
                    objectName: "helpFullDiskAccess"
                    markdown: qsTr("macOS keeps Time Machine backups and snapshots private. System Settings › Privacy & Security › **Full Disk Access** › switch on **Yestercopy** (or + and pick it in Applications). Yestercopy only reads them; it never writes into a backup or a snapshot.")
                }
                Button {
                    objectName: "privacySettingsButton"
                    text: qsTr("Open Privacy Settings")
                    activeFocusOnTab: true
                    leftPadding: 12
                    rightPadding: 12
                    onClicked: privacySettings.open()
                }
                PrivacySettings {
                    id: privacySettings
                    onFailed: help.model.showError(qsTr("Yestercopy couldn't open the Full Disk Access settings."))
                }
            }
        }

        Card {
            title: "Where versions come from"
            symbol: "externaldrive.badge.timemachine"
            tint: Style.accent

            MarkdownNote {
                objectName: "helpSources"
                markdown: qsTr("• **Time Machine backups** on your backup disk (`tmutil listbackups`): connect the disk to see them. Network backups are slow to read.\n• **Local snapshots** on this Mac's disk (`tmutil listlocalsnapshots`): macOS keeps them about 24 hours. Yestercopy mounts one read-only (`mount_apfs -o rdonly`) in a temporary folder only while you look at it, and unmounts it when you pick another, close the item or quit.\n• No Time Machine at all? Then there are no earlier copies to show (apps' own File › Revert To is separate).")
            }
        }

        Card {
            title: "Services menu"
            symbol: "cursorarrow.click.2"
            tint: Style.accent

            MarkdownNote {
                objectName: "helpServices"
                markdown: qsTr("If **Previous Versions…** isn't in the right-click menu: System Settings › Keyboard › Keyboard Shortcuts… › Services › Files and Folders › switch it on. A new install can take a moment (or a log out) to appear.")
            }
        }

        Card {
            title: "What it needs"
            symbol: "checklist"
            tint: Style.accent

            MarkdownNote {
                objectName: "helpNeeds"
                markdown: qsTr("A **Time Machine backup** (a backup disk set up in System Settings › General › Time Machine) or **local snapshots** on this Mac's disk, and **Full Disk Access** for Yestercopy. Without either, there are no earlier copies to list. macOS 14 or later.")
            }
        }

        Card {
            title: "Privacy"
            symbol: "hand.raised"
            tint: Style.accent

            MarkdownNote {
                objectName: "helpPrivacy"
                markdown: qsTr("Your files, backups and snapshots stay on this Mac. Yestercopy has no account and no tracking. Its only network requests are the update checks at Brindlewharf's web site and the list of Brindlewharf's other Mac apps, which it downloads from that site when you open More Mac Apps…, at most once a day: the same file for everyone.")
            }
        }

        MoreAppsFooter {}
    }
}

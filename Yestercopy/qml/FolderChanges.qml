import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yestercopy

// How the top level of the selected folder version differs from the folder now: its deleted,
// changed and new entries in sections with their counts, then the number of entries that did
// not change. A deleted entry can be put back, a changed one restored as a copy, and either
// opened to see its own versions. The entries are the model's folderChanges list.
Item {
    id: changes

    required property AppModel model
    // The folder does not exist now: nothing can be put back into it, so no row has buttons.
    property bool folderGone: false

    readonly property FolderChangesModel entries: model.folderChanges

    // The restored entry keeps its name when it is put back; a changed one is copied beside.
    function restoreEntry(name, replace) {
        changes.model.restoreEntry(name, replace)
    }

    function openEntryVersions(name, isDirectory) {
        const item = changes.model.item
        if (item === undefined)
            return
        const folder = item.url.endsWith("/") ? item.url : item.url + "/"
        changes.model.openItem(folder + name, isDirectory)
    }

    // The words of one entry's second line: size (files only) and date, where known.
    function infoLine(isDirectory, size, modified) {
        const parts = []
        if (!isDirectory)
            parts.push(Formats.formatByteCount(size))
        if (modified !== undefined && modified !== null)
            parts.push(Formats.formatVersionDate(modified))
        return parts.join(" \u00b7 ")
    }

    RowLayout {
        objectName: "nothingDiffers"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, parent.width - 20)
        visible: changes.entries.isEmpty
        spacing: 6

        Symbol {
            symbol: "equal.circle"
            color: Style.secondary
        }
        Label {
            text: qsTr("Nothing in this folder's top level differs from now.")
            textFormat: Text.PlainText
            font.pixelSize: Style.bodySize
            color: Style.secondary
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
    }

    Rectangle {
        anchors.fill: parent
        visible: !changes.entries.isEmpty
        radius: 8
        color: Style.textBackground
        border.color: Style.faded(Style.primary, 0.1)
        border.width: 1

        ListView {
            id: list
            objectName: "folderList"

            anchors.fill: parent
            anchors.margins: 1
            clip: true
            model: changes.entries
            reuseItems: true
            boundsBehavior: Flickable.StopAtBounds
            Accessible.role: Accessible.List
            ScrollBar.vertical: ScrollBar {
                policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn
                                                         : ScrollBar.AlwaysOff
            }

            section.property: "section"
            section.criteria: ViewSection.FullString
            section.delegate: Label {
                required property string section

                objectName: "sectionHeader"
                width: ListView.view.width
                topPadding: 10
                bottomPadding: 4
                leftPadding: 12
                rightPadding: 12
                text: section === "deleted"
                      ? (changes.folderGone ? qsTr("In this version (the folder is gone now)")
                                            : qsTr("Deleted since (%1)").arg(
                                                  changes.entries.deletedCount))
                      : section === "changed"
                        ? qsTr("Changed since (%1)").arg(changes.entries.changedCount)
                        : qsTr("New since (%1)").arg(changes.entries.addedCount)
                textFormat: Text.PlainText
                font.pixelSize: Style.calloutSize
                font.weight: Font.DemiBold
                color: Style.secondary
                elide: Text.ElideRight
                Accessible.role: Accessible.Heading
            }

            delegate: Item {
                id: row

                required property string section
                required property string name
                // The name as shown: bytes that are not text read as U+FFFD.
                required property string displayName
                required property bool isDirectory
                required property var size
                required property var modified

                readonly property string actionTitle: section === "deleted"
                                                      ? "Put Back"
                                                      : section === "changed" ? "Restore a Copy"
                                                                              : ""
                readonly property bool hasButtons: actionTitle !== "" && !changes.folderGone
                readonly property string info: changes.infoLine(isDirectory, size, modified)

                objectName: "entryRow"
                width: ListView.view.width
                implicitHeight: line.implicitHeight + 10
                Accessible.role: Accessible.ListItem
                Accessible.name: info === "" ? displayName : displayName + ", " + info

                RowLayout {
                    id: line
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 12
                    spacing: 8

                    Symbol {
                        symbol: row.isDirectory ? "folder" : "doc"
                        color: Style.secondary
                    }
                    ColumnLayout {
                        spacing: 1
                        Layout.fillWidth: true

                        Label {
                            objectName: "entryName"
                            text: Names.oneLine(row.displayName)
                            textFormat: Text.PlainText
                            font.pixelSize: Style.bodySize
                            color: Style.primary
                            // At the leading edge beside the symbol, whatever direction the
                            // name reads in.
                            horizontalAlignment: Text.AlignLeft
                            elide: Text.ElideMiddle
                            maximumLineCount: 1
                            Layout.fillWidth: true
                            Accessible.ignored: true
                        }
                        Label {
                            objectName: "entryInfo"
                            text: row.info
                            textFormat: Text.PlainText
                            font.pixelSize: Style.captionSize
                            color: Style.secondary
                            horizontalAlignment: Text.AlignLeft
                            // A narrow pane keeps the whole date on a second line.
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                            Accessible.ignored: true
                        }
                    }
                    SmallButton {
                        objectName: "entryRestore"
                        visible: row.hasButtons
                        text: row.actionTitle
                        enabled: !changes.model.busy
                        onClicked: changes.restoreEntry(row.name, row.section === "deleted")
                    }
                    SmallButton {
                        objectName: "entryVersions"
                        visible: row.hasButtons
                        text: qsTr("Versions…")
                        help: qsTr("All earlier copies of this item")
                        onClicked: changes.openEntryVersions(row.name, row.isDirectory)
                    }
                }
            }

            footer: Item {
                readonly property int count: changes.entries.unchangedCount

                width: ListView.view.width
                height: count > 0 ? unchangedLine.implicitHeight : 0

                Label {
                    id: unchangedLine
                    objectName: "unchangedLine"
                    width: parent.width
                    visible: parent.count > 0
                    topPadding: 10
                    bottomPadding: 10
                    leftPadding: 12
                    rightPadding: 12
                    text: qsTr("%1 item%2 unchanged").arg(parent.count).arg(
                              parent.count === 1 ? "" : "s")
                    textFormat: Text.PlainText
                    font.pixelSize: Style.captionSize
                    color: Style.secondary
                }
            }
        }
    }

    // A button of the small control size, reachable with the keyboard.
    component SmallButton: Button {
        id: button

        property string help

        focusPolicy: Qt.StrongFocus
        font.pixelSize: Style.captionSize
        topPadding: 3
        bottomPadding: 3
        leftPadding: 8
        rightPadding: 8
        Accessible.name: text
        Accessible.description: help

        HelpTip {
            text: button.help
            visible: button.hovered && button.help !== ""
        }
    }
}

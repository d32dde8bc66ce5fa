import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yestercopy

// The left column of the versions page: a spinner until the item's first scan is in, then the
// notes on missing versions, the versions newest first (or why there are none) and the counts.
// The selection is the model's: a click or the arrow keys select a row's version, and the
// model's selection is the row shown selected.
Item {
    id: root

    required property AppModel model

    readonly property bool scanned: root.model.scan !== undefined

    // Moves the selection `by` rows; from no shown selection, down starts at the top and up at
    // the bottom.
    function step(by) {
        const versions = root.model.versions
        const rows = versions.rowCount()
        if (rows === 0)
            return
        const at = versions.selectedRow
        const next = at < 0 ? (by > 0 ? 0 : rows - 1) : Math.max(0, Math.min(rows - 1, at + by))
        root.model.selection = versions.data(versions.index(next, 0),
                                             VersionListModel.VersionIdRole)
    }

    ColumnLayout {
        objectName: "versionListLoading"
        anchors.centerIn: parent
        width: parent.width - 40
        visible: !root.scanned
        spacing: 10

        BusyIndicator {
            running: parent.visible
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            text: qsTr("Looking in Time Machine and local snapshots…")
            textFormat: Text.PlainText
            font.pixelSize: Style.bodySize
            color: Style.secondary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }

    Loader {
        anchors.fill: parent
        active: root.scanned
        sourceComponent: scannedContent
    }

    Component {
        id: scannedContent

        ColumnLayout {
            readonly property var scan: root.model.scan

            spacing: 0

            StatusNotes {
                scan: parent.scan
                onPrivacySettingsFailed:
                    root.model.showError(qsTr("Yestercopy couldn't open the Full Disk Access settings."))
            }

            ListView {
                id: list
                objectName: "versionRows"
                visible: count > 0
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: root.model.versions
                reuseItems: true
                // The model's selection is the current row: the arrow keys move it there.
                keyNavigationEnabled: false
                activeFocusOnTab: true
                boundsBehavior: Flickable.StopAtBounds
                topMargin: 6
                bottomMargin: 6
                leftMargin: 8
                rightMargin: 8
                spacing: 2
                Accessible.role: Accessible.List
                Accessible.name: qsTr("Earlier versions")
                Keys.onUpPressed: {
                    placedByUser = true
                    root.step(-1)
                }
                Keys.onDownPressed: {
                    placedByUser = true
                    root.step(1)
                }
                ScrollBar.vertical: ScrollBar {
                    onPressedChanged: if (pressed) list.placedByUser = true
                    policy: list.contentHeight > list.height ? ScrollBar.AsNeeded
                                                             : ScrollBar.AlwaysOff
                }

                // Until the user moves through it or another version is selected, the list
                // shows an opened item's newest versions: its top, and the selected row with it
                // where both fit; where they do not, the top wins (the detail pane shows the
                // selected version anyway). The list is laid out after it is made and the
                // selection may come after the scan, so each of them places it again; from then
                // on a selection is brought into view from where the list is.
                property bool placedByUser: false
                // The version the list opened on, once there is one.
                property var openedOn

                function showSelection() {
                    if (height <= 0)
                        return
                    // positionViewAtBeginning() would leave the top margin above the edge.
                    if (!placedByUser) {
                        contentY = originY - topMargin
                        return
                    }
                    const row = root.model.versions.selectedRow
                    if (row >= 0 && !showsWhole(row))
                        positionViewAtIndex(row, ListView.Contain)
                }
                // Moving to a row that shows already would take away the list's margin.
                function showsWhole(row) {
                    const entry = itemAtIndex(row)
                    return entry !== null && entry.y >= contentY
                           && entry.y + entry.height <= contentY + height
                }
                onHeightChanged: if (!placedByUser) showSelection()
                onMovementStarted: placedByUser = true
                // The list shows once an item's versions are in: it takes the keyboard, so
                // that the arrow keys step through the versions at once.
                Component.onCompleted: {
                    openedOn = root.model.selection
                    showSelection()
                    forceActiveFocus()
                }
                Connections {
                    target: root.model.versions
                    function onSelectedRowChanged() {
                        const selection = root.model.selection
                        if (list.openedOn === undefined)
                            list.openedOn = selection
                        else if (selection !== undefined && selection !== list.openedOn)
                            list.placedByUser = true
                        list.showSelection()
                    }
                }

                // While the list has the keyboard: a ring around the selected row, where the
                // arrow keys start, or around the list when it shows no selection.
                FocusRing {
                    objectName: "listFocusRing"
                    // On the list itself, not on its moving content.
                    parent: list
                    offset: 0
                    innerRadius: 6
                    visible: list.activeFocus && root.model.versions.selectedRow < 0
                }

                delegate: Item {
                    id: entry

                    required property string versionId
                    required property var version
                    required property bool selected
                    required property bool opening
                    required property bool open

                    objectName: "versionEntry"
                    width: ListView.view.width - ListView.view.leftMargin
                           - ListView.view.rightMargin
                    implicitHeight: row.implicitHeight + 8
                    Accessible.role: Accessible.ListItem
                    Accessible.name: row.Accessible.name
                    Accessible.selected: entry.selected
                    Accessible.selectable: true

                    Rectangle {
                        objectName: "selectionBackground"
                        anchors.fill: parent
                        radius: 6
                        color: entry.selected ? Style.faded(Style.accent,
                                                            list.activeFocus ? 0.22 : 0.12)
                                              : "transparent"
                    }
                    FocusRing {
                        objectName: "rowFocusRing"
                        offset: 0
                        innerRadius: 6
                        visible: entry.selected && list.activeFocus
                    }
                    VersionRow {
                        id: row
                        x: 10
                        y: 4
                        width: entry.width - 20
                        version: entry.version
                        opening: entry.opening
                        open: entry.open
                        Accessible.ignored: true
                    }
                    TapHandler {
                        onTapped: {
                            list.placedByUser = true
                            list.forceActiveFocus(Qt.MouseFocusReason)
                            root.model.selection = entry.versionId
                        }
                    }
                }
            }

            EmptyVersions {
                objectName: "emptyVersions"
                visible: list.count === 0
                scan: parent.scan
                Layout.fillWidth: true
                Layout.fillHeight: true
            }

            ListFooter {
                model: root.model
                scan: parent.scan
            }
        }
    }
}

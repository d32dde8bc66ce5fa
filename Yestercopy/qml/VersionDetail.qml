import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yestercopy

// The selected version: its date, its facts beside those of the item now, where it comes from,
// then either the state of a local snapshot that is not open or the actions on the version and
// its comparison (text changes or a preview for a file, the folder changes for a folder).
// Everything is read from the model; a comparison loaded for another version is never shown.
Item {
    id: pane

    required property AppModel model

    readonly property var version: model.selectedVersion
    readonly property bool hasVersion: version !== undefined
    readonly property bool hasLocation: hasVersion && version.location !== undefined
    readonly property bool isFolder: hasVersion && version.stat !== undefined
                                     && version.stat.isDirectory
    // The model's comparison when it belongs to this version.
    readonly property var detail: hasVersion && model.detail !== undefined
                                  && model.detail.versionID === version.id ? model.detail
                                                                           : undefined
    readonly property bool folderGone: model.scan === undefined || model.scan.current === undefined
    readonly property string itemName: model.item !== undefined ? model.item.name : ""

    // What fills the pane below the header (and the action bar and picker, when shown).
    readonly property string content: {
        if (!hasVersion)
            return ""
        if (!hasLocation) {
            if (model.opening === version.id)
                return "opening"
            if (version.isSnapshot && model.mounts[version.id] !== undefined)
                return "snapshotMissingItem"
            return "openSnapshotPrompt"
        }
        if (isFolder)
            return detail !== undefined && detail.folderDiff !== undefined ? "folderChanges"
                                                                           : "progress"
        if (model.tab === "preview")
            return "preview"
        if (detail === undefined)
            return "progress"
        if (!detail.hasTextDiff)
            return "preview"
        // A comparison without removed or added lines keeps no rows.
        return detail.removed === 0 && detail.added === 0 ? "sameText" : "textChanges"
    }

    readonly property string changesTabTitle: detail === undefined || !detail.hasTextDiff
                                              ? "Changes"
                                              : "Changes (\u2212" + detail.removed + " +"
                                                + detail.added + ")"

    readonly property string sourceLine: {
        if (!hasVersion)
            return ""
        if (version.isSnapshot)
            return "From the local snapshot " + Names.inSentence(version.snapshotName)
                   + ", opened read-only"
        const line = "From the Time Machine backup "
                   + Names.inSentence(Names.lastComponent(version.backupRoot))
        if (model.scan !== undefined) {
            for (const destination of model.scan.destinations) {
                if (destination.mountPoint !== undefined)
                    return line + " on " + Names.inSentence(destination.name)
            }
        }
        return line
    }

    Label {
        objectName: "placeholder"
        anchors.centerIn: parent
        visible: !pane.hasVersion
        text: pane.model.scan !== undefined ? qsTr("Pick a version on the left.") : ""
        textFormat: Text.PlainText
        font.pixelSize: Style.bodySize
        color: Style.secondary
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 18
        visible: pane.hasVersion
        spacing: 14

        ColumnLayout {
            objectName: "header"
            spacing: 8
            Layout.fillWidth: true

            Label {
                objectName: "versionDate"
                text: pane.hasVersion ? Formats.formatVersionDate(pane.version.date) : ""
                textFormat: Text.PlainText
                font.pixelSize: Style.title3Size
                font.weight: Font.DemiBold
                color: Style.primary
                Accessible.role: Accessible.Heading
            }
            // The two boxes side by side; in a narrow pane each keeps half the row and wraps
            // its lines.
            Row {
                id: factsRow
                spacing: 16
                Layout.fillWidth: true

                Facts {
                    objectName: "thisVersion"
                    width: Math.min(implicitWidth, (factsRow.width - factsRow.spacing) / 2)
                    title: qsTr("This version")
                    stat: pane.hasVersion ? pane.version.stat : undefined
                    missing: qsTr("Not found")
                }
                Facts {
                    objectName: "now"
                    width: Math.min(implicitWidth, (factsRow.width - factsRow.spacing) / 2)
                    title: qsTr("Now")
                    stat: pane.model.scan !== undefined ? pane.model.scan.current : undefined
                    missing: qsTr("Deleted or moved")
                }
            }
            Label {
                objectName: "sourceLine"
                text: pane.sourceLine
                textFormat: Text.PlainText
                font.pixelSize: Style.captionSize
                color: Style.secondary
                maximumLineCount: 1
                elide: Text.ElideMiddle
                Layout.fillWidth: true
            }
        }

        // The buttons at the leading edge, going on to a second line in a narrow pane so that
        // every one stays whole and reachable.
        Flow {
            id: actionBar
            objectName: "actionBar"
            visible: pane.hasLocation
            spacing: 10
            Layout.fillWidth: true

            ActionButton {
                id: restoreButton
                objectName: "restoreCopy"
                text: qsTr("Restore a Copy")
                symbol: "doc.on.doc"
                prominent: true
                background: Rectangle {
                    implicitWidth: 80
                    implicitHeight: 24
                    radius: 4
                    color: restoreButton.down ? Qt.darker(Style.accent, 1.2) : Style.accent
                    opacity: restoreButton.enabled ? 1 : 0.45
                }
                enabled: !pane.model.busy
                help: {
                    // Read afresh each time the pointer comes: the stamp depends on today.
                    hovered
                    if (!pane.hasLocation)
                        return ""
                    const stat = pane.version.stat
                    return qsTr("Copies this version next to the original as “%1”").arg(
                        Names.inSentence(Names.copyName(pane.itemName, pane.version.date,
                                                        pane.version.location,
                                                        stat !== undefined
                                                        && stat.isDirectory)))
                }
                onClicked: pane.model.restoreCopy(pane.version.id)
            }
            ActionButton {
                objectName: "replaceCurrent"
                text: qsTr("Replace Current…")
                symbol: "arrow.uturn.backward"
                enabled: !pane.model.busy
                help: qsTr("Puts this version in the original's place; the current one goes to the Trash (Undo brings it back)")
                onClicked: pane.model.confirmReplace = pane.version.id
            }
            ActionButton {
                objectName: "quickLook"
                text: qsTr("Quick Look")
                symbol: "eye"
                onClicked: pane.model.quickLookURL = pane.version.location
            }
            ActionButton {
                objectName: "showInFinder"
                text: qsTr("Show in Finder")
                symbol: "folder"
                onClicked: FileManager.showInFinder(pane.version.location)
            }
            Row {
                visible: pane.model.busy
                width: Math.min(implicitWidth, actionBar.width)
                height: restoreButton.height
                spacing: 6

                BusyIndicator {
                    objectName: "busyIndicator"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: pane.model.busy
                    running: visible
                    implicitWidth: 18
                    implicitHeight: 18
                    Accessible.ignored: true
                }
                Label {
                    objectName: "busyText"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, actionBar.width - 24)
                    visible: pane.model.busy
                    text: pane.model.busyText
                    textFormat: Text.PlainText
                    font.pixelSize: Style.captionSize
                    color: Style.secondary
                    elide: Text.ElideRight
                }
            }
        }

        // Equal halves while the titles fit in them; a Changes title with large counts takes
        // what it needs and the Preview segment, the one without a set width, the rest.
        TabBar {
            id: picker
            objectName: "tabPicker"

            // Set once the bar is made: the index it takes while its segments are added is not
            // the user's choice.
            property bool ready: false

            visible: pane.hasLocation && !pane.isFolder
            Layout.preferredWidth: Math.max(320, Math.ceil(changesTab.implicitWidth + 16
                                                           + previewTab.implicitWidth + spacing))
            Layout.maximumWidth: Layout.preferredWidth
            Accessible.name: qsTr("Show")
            Component.onCompleted: ready = true
            // However the segment changes (a click, the arrow keys), the model's tab follows.
            onCurrentIndexChanged: {
                if (ready && currentIndex >= 0)
                    pane.model.tab = currentIndex === 1 ? "preview" : "changes"
            }

            Segment {
                id: changesTab
                objectName: "changesTab"
                // From the bar's preferred width, not its laid-out width: the bar lays out its
                // buttons itself whenever one changes width.
                width: Math.max(Math.ceil(implicitWidth) + 16,
                                (picker.Layout.preferredWidth - picker.spacing) / 2)
                text: pane.changesTabTitle
                tab: "changes"
                // The arrow keys choose the other segment and take the focus with them.
                Keys.onRightPressed: previewTab.choose()
            }
            Segment {
                id: previewTab
                objectName: "previewTab"
                text: qsTr("Preview")
                tab: "preview"
                Keys.onLeftPressed: changesTab.choose()
            }
        }
        // Kept to the model's tab, also after a click has moved the bar itself.
        Binding {
            target: picker
            property: "currentIndex"
            value: pane.model.tab === "preview" ? 1 : 0
        }

        Loader {
            objectName: "content"
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: {
                switch (pane.content) {
                case "opening": return opening
                case "snapshotMissingItem": return snapshotMissingItem
                case "openSnapshotPrompt": return openSnapshotPrompt
                case "folderChanges": return folderChanges
                case "progress": return progress
                case "preview": return preview
                case "sameText": return sameText
                case "textChanges": return textChanges
                default: return null
                }
            }
        }
    }

    Component {
        id: opening

        Item {
            ColumnLayout {
                anchors.centerIn: parent
                spacing: 8

                BusyIndicator {
                    running: true
                    Layout.alignment: Qt.AlignHCenter
                    Accessible.name: openingLabel.text
                }
                Label {
                    id: openingLabel
                    objectName: "openingLabel"
                    text: qsTr("Opening the snapshot (read-only)…")
                    textFormat: Text.PlainText
                    font.pixelSize: Style.bodySize
                    color: Style.secondary
                    Layout.alignment: Qt.AlignHCenter
                    Accessible.ignored: true
                }
            }
        }
    }

    Component {
        id: snapshotMissingItem

        Item {
            Label {
                objectName: "snapshotMissingItem"
                anchors.centerIn: parent
                width: Math.min(implicitWidth, parent.width)
                text: qsTr("This snapshot doesn't have “%1”: it was made before the item existed, or it was elsewhere then.").arg(
                          Names.inSentence(pane.itemName))
                textFormat: Text.PlainText
                font.pixelSize: Style.bodySize
                color: Style.secondary
                horizontalAlignment: Text.AlignHCenter
                // A long name without spaces breaks where the line ends.
                wrapMode: Text.Wrap
            }
        }
    }

    Component {
        id: openSnapshotPrompt

        Item {
            ColumnLayout {
                anchors.centerIn: parent
                width: Math.min(implicitWidth, parent.width)
                spacing: 10

                Label {
                    text: qsTr("A local snapshot is opened read-only when you pick it.")
                    textFormat: Text.PlainText
                    font.pixelSize: Style.bodySize
                    color: Style.secondary
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    Layout.fillWidth: true
                }
                Button {
                    objectName: "openSnapshot"
                    text: qsTr("Open Snapshot")
                    flat: true
                    focusPolicy: Qt.StrongFocus
                    Layout.alignment: Qt.AlignHCenter
                    onClicked: pane.model.openSnapshot(pane.version.id)
                }
            }
        }
    }

    Component {
        id: folderChanges

        FolderChanges {
            model: pane.model
            folderGone: pane.folderGone
        }
    }

    Component {
        id: progress

        Item {
            BusyIndicator {
                objectName: "progress"
                anchors.centerIn: parent
                running: true
            }
        }
    }

    Component {
        id: preview

        PreviewPane {
            url: pane.hasLocation ? pane.version.location : undefined
        }
    }

    Component {
        id: sameText

        Item {
            RowLayout {
                anchors.centerIn: parent
                spacing: 6

                Symbol {
                    symbol: "equal.circle"
                    color: Style.secondary
                }
                Label {
                    objectName: "sameText"
                    text: qsTr("The text is the same as now.")
                    textFormat: Text.PlainText
                    font.pixelSize: Style.bodySize
                    color: Style.secondary
                }
            }
        }
    }

    Component {
        id: textChanges

        DiffView {
            lines: pane.model.diffRows
        }
    }

    // One segment of the picker, with a ring while it has the keyboard's focus.
    component Segment: TabButton {
        id: segment

        property string tab

        function choose() {
            segment.forceActiveFocus(Qt.TabFocusReason)
            pane.model.tab = segment.tab
        }

        focusPolicy: Qt.StrongFocus

        // Inside the segment: its neighbour sits against its edge.
        FocusRing {
            objectName: "focusMark"
            offset: -1
            innerRadius: 3
            visible: segment.visualFocus
        }
    }

    // A bordered button with a symbol before its text and an optional tooltip, reachable with
    // the keyboard, ringed while it has the focus. A prominent one has white text on the accent
    // colour of its own background.
    component ActionButton: Button {
        id: button

        property string symbol
        property string help
        property bool prominent: false

        focusPolicy: Qt.StrongFocus
        Accessible.name: text
        Accessible.description: help

        HelpTip {
            text: button.help
            visible: button.hovered && button.help !== ""
        }
        FocusRing {
            objectName: "focusRing"
            visible: button.visualFocus
        }

        contentItem: RowLayout {
            spacing: 5

            Symbol {
                symbol: button.symbol
                size: Style.bodySize + 2
                color: label.color
            }
            Label {
                id: label
                text: button.text
                textFormat: Text.PlainText
                font: button.font
                color: button.prominent ? "white" : button.palette.buttonText
            }
        }
    }
}

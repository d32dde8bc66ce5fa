import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yestercopy

// One version in the list: its date, where it comes from, its size, and how it relates to the
// item now; a spinner while its snapshot is being mounted. Read as one element.
Item {
    id: row

    // The Version, as the model gives it.
    property var version
    // Its snapshot is being mounted now.
    property bool opening
    // The model has a mount recorded for it.
    property bool open

    readonly property bool isSnapshot: version !== undefined && version.isSnapshot
    readonly property var stat: version !== undefined ? version.stat : undefined
    // The size, and for a folder its entry count; empty without measurements.
    readonly property string sizeText: {
        if (stat === undefined)
            return ""
        const size = Formats.formatByteCount(stat.size)
        if (!stat.isDirectory)
            return size
        return size + " \u00b7 " + stat.itemCount + (stat.truncated ? "+" : "") + " items"
    }

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight + 8
    Accessible.role: Accessible.StaticText
    Accessible.name: [date.text, source.text, sizeText, change.text].filter(part => part !== "")
                                                                    .join(", ")

    ColumnLayout {
        id: column
        x: 0
        y: 4
        width: row.width
        spacing: 4

        Label {
            id: date
            objectName: "versionDate"
            text: row.version !== undefined ? Formats.formatVersionDate(row.version.date) : ""
            textFormat: Text.PlainText
            font.pixelSize: Style.bodySize
            font.weight: Font.Medium
            color: Style.primary
            elide: Text.ElideRight
            Layout.fillWidth: true
            Accessible.ignored: true
        }
        // The size line follows the source chip while the row has room for it whole, and has
        // a line of its own below the chips when it has not: it never gives way to a chip.
        // Measured against the row, whose width is known before this grid is laid out.
        GridLayout {
            id: chips

            readonly property bool sizeInline: Math.ceil(source.implicitWidth)
                                                + Math.ceil(sizeLine.implicitWidth)
                                                + Math.ceil(change.implicitWidth)
                                                + (row.opening ? spinner.implicitWidth + 6 : 0)
                                                + 3 * columnSpacing <= row.width

            columns: 5
            rowSpacing: 2
            columnSpacing: 6
            Layout.fillWidth: true

            Chip {
                id: source
                objectName: "sourceChip"
                text: row.isSnapshot ? "Local snapshot" : "Time Machine"
                symbol: row.isSnapshot ? "camera.metering.matrix" : "clock.arrow.circlepath"
                tint: row.isSnapshot ? Style.indigo : Style.blue
                Layout.row: 0
                Layout.column: 0
                Layout.minimumWidth: implicitWidth
                Accessible.ignored: true
            }
            Label {
                id: sizeLine
                objectName: "sizeLine"
                visible: row.stat !== undefined
                text: row.sizeText
                textFormat: Text.PlainText
                font.pixelSize: Style.captionSize
                color: Style.secondary
                maximumLineCount: 1
                elide: Text.ElideRight
                Layout.row: chips.sizeInline ? 0 : 1
                Layout.column: chips.sizeInline ? 1 : 0
                Layout.columnSpan: chips.sizeInline ? 1 : 5
                Layout.fillWidth: !chips.sizeInline
                Layout.preferredWidth: Math.ceil(implicitWidth)
                Layout.maximumWidth: chips.sizeInline ? Math.ceil(implicitWidth) : Infinity
                Accessible.ignored: true
            }
            Item {
                Layout.row: 0
                Layout.column: 2
                Layout.fillWidth: true
            }
            BusyIndicator {
                id: spinner
                objectName: "openingSpinner"
                visible: row.opening
                running: row.opening
                implicitWidth: 16
                implicitHeight: 16
                padding: 0
                Layout.row: 0
                Layout.column: 3
                Accessible.ignored: true
            }
            ChangeChip {
                id: change
                change: row.version !== undefined ? row.version.change : "unknown"
                isSnapshot: row.isSnapshot
                notFound: row.isSnapshot && row.open && row.version.location === undefined
                Layout.row: 0
                Layout.column: 4
                Layout.minimumWidth: implicitWidth
                Accessible.ignored: true
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yestercopy

// A small box with one copy's facts: its size (and entry count for a folder) and modification
// date, or the `missing` text in red when there is no `stat`. Read as one element.
Rectangle {
    id: facts

    property string title
    // An ItemStat, or undefined.
    property var stat
    property string missing

    readonly property bool hasStat: stat !== undefined && stat !== null
    readonly property string sizeLine: {
        if (!hasStat)
            return ""
        const size = ViewKit.formatByteCount(stat.size)
        if (!stat.isDirectory)
            return size
        return size + ", " + stat.itemCount + (stat.truncated ? "+" : "") + " items"
    }
    readonly property string modifiedLine: hasStat && stat.modified !== undefined
                                           ? qsTr("Modified %1").arg(
                                                 ViewKit.formatVersionDate(stat.modified))
                                           : ""

    implicitWidth: column.implicitWidth + 20
    implicitHeight: column.implicitHeight + 20
    radius: 8
    color: Style.faded(Style.primary, 0.04)
    Accessible.role: Accessible.StaticText
    Accessible.name: [title, hasStat ? sizeLine : missing, modifiedLine].filter(
                         part => part !== "").join(", ")

    ColumnLayout {
        id: column
        x: 10
        y: 10
        // Given less than its natural width, the box wraps its lines.
        width: facts.width - 20
        spacing: 2

        Label {
            objectName: "factsTitle"
            text: facts.title
            textFormat: Text.PlainText
            font.pixelSize: Style.captionSize
            color: Style.secondary
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Accessible.ignored: true
        }
        Label {
            objectName: "factsSize"
            visible: facts.hasStat
            text: facts.sizeLine
            textFormat: Text.PlainText
            font.pixelSize: Style.calloutSize
            font.weight: Font.Medium
            color: Style.primary
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Accessible.ignored: true
        }
        Label {
            objectName: "factsModified"
            visible: facts.modifiedLine !== ""
            text: facts.modifiedLine
            textFormat: Text.PlainText
            font.pixelSize: Style.captionSize
            color: Style.secondary
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Accessible.ignored: true
        }
        Label {
            objectName: "factsMissing"
            visible: !facts.hasStat
            text: facts.missing
            textFormat: Text.PlainText
            font.pixelSize: Style.calloutSize
            font.weight: Font.Medium
            color: Style.red
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Accessible.ignored: true
        }
    }
}

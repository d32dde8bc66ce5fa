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
        const size = Formats.formatByteCount(stat.size)
        if (!stat.isDirectory)
            return size
        return size + ", " + stat.itemCount + (stat.truncated ? "+" : "") + " items"
    }
    readonly property string modifiedLine: hasStat && stat.modified !== undefined
                                           ? qsTr("Modified %1").arg(
                                                 Formats.formatVersionDate(stat.modified))
                                           : ""

    // The natural width of the lines shown (not their `visible`, which is false while the box's
    // parent is hidden); given less, the box wraps its lines.
    implicitWidth: Math.ceil(Math.max(titleLabel.implicitWidth,
                                      hasStat ? sizeLabel.implicitWidth : missingLabel.implicitWidth,
                                      modifiedLine !== "" ? modifiedLabel.implicitWidth : 0)) + 20
    implicitHeight: column.implicitHeight + 20
    radius: 8
    color: Style.faded(Style.primary, 0.04)
    Accessible.role: Accessible.StaticText
    Accessible.name: [title, hasStat ? sizeLine : missing, modifiedLine].filter(
                         part => part !== "").join(", ")

    Column {
        id: column
        x: 10
        y: 10
        width: facts.width - 20
        spacing: 2

        Label {
            id: titleLabel
            objectName: "factsTitle"
            text: facts.title
            textFormat: Text.PlainText
            font.pixelSize: Style.captionSize
            color: Style.secondary
            width: column.width
            wrapMode: Text.Wrap
            Accessible.ignored: true
        }
        Label {
            id: sizeLabel
            objectName: "factsSize"
            visible: facts.hasStat
            text: facts.sizeLine
            textFormat: Text.PlainText
            font.pixelSize: Style.calloutSize
            font.weight: Font.Medium
            color: Style.primary
            width: column.width
            wrapMode: Text.Wrap
            Accessible.ignored: true
        }
        Label {
            id: modifiedLabel
            objectName: "factsModified"
            visible: facts.modifiedLine !== ""
            text: facts.modifiedLine
            textFormat: Text.PlainText
            font.pixelSize: Style.captionSize
            color: Style.secondary
            width: column.width
            wrapMode: Text.Wrap
            Accessible.ignored: true
        }
        Label {
            id: missingLabel
            objectName: "factsMissing"
            visible: !facts.hasStat
            text: facts.missing
            textFormat: Text.PlainText
            font.pixelSize: Style.calloutSize
            font.weight: Font.Medium
            color: Style.red
            width: column.width
            wrapMode: Text.Wrap
            Accessible.ignored: true
        }
    }
}

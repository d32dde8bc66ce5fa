import QtQuick
import QtQuick.Controls
import Yestercopy

// The shortened line comparison of a text file as a code listing: old and new line numbers,
// a sign, the line in a monospaced font, removed lines tinted red and added lines green, and
// gap rows for hidden runs of unchanged lines. `lines` is a DiffRowsModel: the roles kind
// ("same", "removed", "added", "gap"), shownText, hiddenLength, oldNumber and newNumber, and the
// largest line number, which sizes the number columns. Rows are made as they scroll into view;
// long lines are not wrapped: the listing scrolls sideways. A very long line shows its start and
// how much more there is. Each row's text can be selected and copied.
Rectangle {
    id: view

    required property var lines

    color: Style.textBackground
    radius: 8
    Accessible.role: Accessible.List
    Accessible.name: qsTr("Changes from this version to now")

    // Wide enough for the largest line number of the comparison, a digit's width apart.
    readonly property real numberWidth: {
        const digits = String(lines.largestNumber || 0).length
        return Math.max(38, Math.ceil(monospace.advanceWidth("0".repeat(digits + 1))))
    }

    // The tint of a row's kind.
    function tint(kind) {
        return kind === "added" ? Style.green : kind === "removed" ? Style.red : "transparent"
    }

    ListView {
        id: list
        objectName: "diffList"

        // The widest row made so far: rows are made lazily, so the listing widens as longer
        // lines scroll into view.
        property real widestRow: 0

        anchors.fill: parent
        anchors.margins: 1
        clip: true
        model: view.lines
        reuseItems: true
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.HorizontalAndVerticalFlick
        contentWidth: Math.max(width, widestRow)
        header: Item { height: 6 }
        footer: Item { height: 6 }
        // Shown whenever there is more to see that way.
        ScrollBar.vertical: ScrollBar {
            policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }
        ScrollBar.horizontal: ScrollBar {
            policy: list.contentWidth > list.width ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        delegate: Loader {
            id: row

            required property int index
            required property string kind
            required property string shownText
            required property var hiddenLength
            required property var oldNumber
            required property var newNumber

            width: list.contentWidth
            sourceComponent: kind === "gap" ? gapRow : numberedRow
            onImplicitWidthChanged: list.noteWidth(implicitWidth)
            ListView.onReused: list.noteWidth(implicitWidth)
        }

        function noteWidth(rowWidth) {
            widestRow = Math.max(widestRow, rowWidth)
        }

        // A new comparison in the same model starts narrow again.
        Connections {
            target: view.lines
            ignoreUnknownSignals: true
            function onModelReset() { list.widestRow = 0 }
        }
    }

    FontMetrics {
        id: monospace
        font.family: ViewKit.monospaceFontFamily
        font.pixelSize: Style.calloutSize
    }

    Component {
        id: gapRow

        Rectangle {
            readonly property Item line: parent

            objectName: "gapRow"
            implicitWidth: gapText.implicitWidth + 20
            implicitHeight: gapText.implicitHeight + 6
            color: Style.faded(Style.primary, 0.04)
            Accessible.role: Accessible.StaticText
            Accessible.name: gapText.text

            Text {
                id: gapText
                x: 10
                y: 3
                text: qsTr("⋯ %1").arg(parent.line.shownText)
                textFormat: Text.PlainText
                font.pixelSize: Style.captionSize
                color: Style.secondary
                Accessible.ignored: true
            }
        }
    }

    Component {
        id: numberedRow

        Rectangle {
            id: numbered

            readonly property Item line: parent
            readonly property string kind: line.kind

            objectName: "numberedRow"
            implicitWidth: more.visible ? more.x + more.implicitWidth + 10
                                        : lineText.x + lineText.implicitWidth + 6
            implicitHeight: lineText.implicitHeight + 2
            color: kind === "same" ? "transparent" : Style.faded(view.tint(kind), 0.12)
            Accessible.role: Accessible.StaticText
            Accessible.name: qsTr("%1: %2").arg(kind === "removed" ? "Removed"
                                                 : kind === "added" ? "Added" : "Unchanged")
                                           .arg(line.shownText)

            Text {
                objectName: "oldNumber"
                x: 0
                width: view.numberWidth
                anchors.verticalCenter: parent.verticalCenter
                text: numbered.line.oldNumber === undefined ? "" : numbered.line.oldNumber
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignRight
                font: monospace.font
                color: Style.tertiary
                Accessible.ignored: true
            }
            Text {
                objectName: "newNumber"
                x: view.numberWidth
                width: view.numberWidth
                anchors.verticalCenter: parent.verticalCenter
                text: numbered.line.newNumber === undefined ? "" : numbered.line.newNumber
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignRight
                font: monospace.font
                color: Style.tertiary
                Accessible.ignored: true
            }
            Text {
                objectName: "sign"
                x: 2 * view.numberWidth
                width: 20
                anchors.verticalCenter: parent.verticalCenter
                text: numbered.kind === "removed" ? "\u2212" : numbered.kind === "added" ? "+" : ""
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                font: monospace.font
                color: view.tint(numbered.kind)
                Accessible.ignored: true
            }
            TextEdit {
                id: lineText
                objectName: "lineText"
                x: 2 * view.numberWidth + 20
                y: 1
                // A space keeps an empty line at the row's height.
                text: numbered.line.shownText === "" ? " " : numbered.line.shownText
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.NoWrap
                readOnly: true
                selectByMouse: true
                persistentSelection: false
                font: monospace.font
                color: Style.primary
                selectionColor: Style.faded(Style.accent, 0.35)
                selectedTextColor: Style.primary
                tabStopDistance: monospace.advanceWidth(" ") * 4
                Accessible.ignored: true
            }
            // The mark that a long line goes on beyond what the row shows.
            Text {
                id: more
                objectName: "moreText"
                readonly property real hidden: numbered.line.hiddenLength || 0
                x: lineText.x + lineText.implicitWidth + 8
                anchors.verticalCenter: parent.verticalCenter
                visible: hidden > 0
                text: hidden === 1 ? qsTr("⋯ 1 more character")
                                   : qsTr("⋯ %1 more characters")
                                     .arg(Number(hidden).toLocaleString(Qt.locale(), "f", 0))
                textFormat: Text.PlainText
                font.pixelSize: Style.captionSize
                color: Style.secondary
                Accessible.ignored: true
            }
        }
    }

    // The border, drawn over the rows, inside the box's edge.
    Rectangle {
        anchors.fill: parent
        radius: view.radius
        color: "transparent"
        border.color: Style.faded(Style.primary, 0.1)
        border.width: 1
    }
}

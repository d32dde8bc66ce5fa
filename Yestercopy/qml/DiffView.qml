import QtQuick
import QtQuick.Controls
import Yestercopy

// The shortened line comparison of a text file as a code listing: old and new line numbers,
// a sign, the line in a monospaced font, removed lines tinted red and added lines green, and
// gap rows for hidden runs of unchanged lines. `lines` is a DiffRowsModel: the roles kind
// ("same", "removed", "added", "gap"), shownText (a gap row's with its mark), hiddenLength,
// oldNumber and newNumber, and the largest line number, which sizes the number columns. Rows are
// made as they scroll into view; long lines are not wrapped: the listing scrolls sideways. A very
// long line shows its start and how much more there is. The view is a Tab stop with a focus
// ring; the arrows, Page Up and Down, Home and End scroll it. The rows' texts can be selected
// across the listing, with the mouse (press and drag, Shift+click, a double click for a word, a
// triple click for a row) or Shift and those keys, and copied a line each; the selection is kept
// in a DiffSelection, so it outlives the rows' items and the focus. The view shows the face of a
// read-only text field to the Edit menu and takes no key of the menus.
Rectangle {
    id: view

    required property var lines

    // The face the Edit menu acts on. It reads hasSelection: the text is put together only when
    // it is asked for or copied.
    readonly property bool hasSelection: selection.hasSelection
    readonly property alias selectedText: selection.selectedText
    readonly property int length: list.count
    readonly property bool readOnly: true
    readonly property bool canPaste: false
    function selectAll() { selection.selectAll() }
    function copy() { selection.copy() }

    // How soon after a double click a press counts as the third click, in ms.
    property int multiClickInterval: Qt.styleHints.mouseDoubleClickInterval

    objectName: "diffView"
    color: Style.textBackground
    radius: 8
    activeFocusOnTab: true
    Accessible.role: Accessible.List
    Accessible.name: qsTr("Changes from this version to now")

    // Wide enough for the largest line number of the comparison, a digit's width apart.
    readonly property real numberWidth: {
        const digits = String(lines.largestNumber || 0).length
        return Math.max(38, Math.ceil(monospace.advanceWidth("0".repeat(digits + 1))))
    }
    readonly property real rowHeight: monospace.height + 2
    readonly property real tabStop: monospace.advanceWidth(" ") * 4

    DiffSelection {
        id: selection
        rows: view.lines
    }

    // Scrolls the listing to `x`, `y`, kept within its content.
    function scrollTo(x, y) {
        list.contentX = Math.max(list.originX, Math.min(x,
            list.originX + list.contentWidth - list.width))
        list.contentY = Math.max(list.originY, Math.min(y,
            list.originY + list.contentHeight - list.height))
    }

    // Only the keys of scrolling, selecting and copying: every other one goes on to the menus'
    // shortcuts.
    Keys.onPressed: (event) => {
        if (event.matches(StandardKey.Copy)) {
            view.copy()
            return
        }
        if (event.matches(StandardKey.SelectAll)) {
            view.selectAll()
            return
        }
        const others = event.modifiers
                       & ~(Qt.ShiftModifier | Qt.ControlModifier | Qt.KeypadModifier)
        const pageRows = Math.max(1, Math.floor(list.height / view.rowHeight) - 1)
        if (others) {
            event.accepted = false
            return
        }
        if (event.modifiers & Qt.ShiftModifier) {
            const moves = (event.modifiers & Qt.ControlModifier)
                ? {[Qt.Key_Home]: DiffSelection.ListingStart, [Qt.Key_End]: DiffSelection.ListingEnd}
                : {[Qt.Key_Left]: DiffSelection.PreviousCharacter,
                   [Qt.Key_Right]: DiffSelection.NextCharacter,
                   [Qt.Key_Up]: DiffSelection.PreviousRow, [Qt.Key_Down]: DiffSelection.NextRow,
                   [Qt.Key_Home]: DiffSelection.RowStart, [Qt.Key_End]: DiffSelection.RowEnd,
                   [Qt.Key_PageUp]: DiffSelection.PreviousPage,
                   [Qt.Key_PageDown]: DiffSelection.NextPage}
            const move = moves[event.key]
            if (move === undefined) {
                event.accepted = false
                return
            }
            selection.move(move, pageRows, true)
            list.positionViewAtIndex(selection.cursorRow, ListView.Contain)
            event.accepted = true
            return
        }
        const step = monospace.averageCharacterWidth * 4
        const page = pageRows * view.rowHeight
        switch (event.key) {
        case Qt.Key_Up: view.scrollTo(list.contentX, list.contentY - view.rowHeight); break
        case Qt.Key_Down: view.scrollTo(list.contentX, list.contentY + view.rowHeight); break
        case Qt.Key_Left: view.scrollTo(list.contentX - step, list.contentY); break
        case Qt.Key_Right: view.scrollTo(list.contentX + step, list.contentY); break
        case Qt.Key_PageUp: view.scrollTo(list.contentX, list.contentY - page); break
        case Qt.Key_PageDown: view.scrollTo(list.contentX, list.contentY + page); break
        case Qt.Key_Home: list.positionViewAtBeginning(); break
        case Qt.Key_End: list.positionViewAtEnd(); break
        default:
            event.accepted = false
            return
        }
        event.accepted = true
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
            id: verticalBar
            z: 2
            policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }
        ScrollBar.horizontal: ScrollBar {
            id: horizontalBar
            z: 2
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

            // The part of the row's text that is selected, from and to, or -1 and -1; past the
            // text's end when the line's break is selected too.
            readonly property int selectedFrom:
                index < selection.startRow || index > selection.endRow ? -1
                : index === selection.startRow ? selection.startColumn : 0
            readonly property int selectedTo:
                index < selection.startRow || index > selection.endRow ? -1
                : index === selection.endRow ? selection.endColumn : shownText.length + 1

            width: list.contentWidth
            sourceComponent: kind === "gap" ? gapRow : numberedRow
            onImplicitWidthChanged: list.noteWidth(implicitWidth)
            ListView.onReused: list.noteWidth(implicitWidth)
        }

        // The row and column at `x`, `y` in the listing's own coordinates: a point above the
        // rows is the start, one below them the end.
        function positionAt(x, y) {
            const insideX = Math.max(0, Math.min(width - 1, x))
            const inside = Math.max(0, Math.min(height - 1, y))
            const contentX = insideX + list.contentX
            const contentY = inside + list.contentY
            const row = indexAt(contentX, contentY)
            if (row < 0) {
                const firstShown = indexAt(contentX, contentY + 8)
                return firstShown >= 0 ? {row: firstShown, column: 0} : {row: count, column: 0}
            }
            const shown = itemAtIndex(row)
            const cell = shown.item
            const at = cell.mapFromItem(list, x, inside)
            return {row: row, column: cell.columnAt(at.x)}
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

    // Pressing and dragging select; Shift+click extends; a double click takes a word, a third
    // click the row. Above the rows and below the scroll bars; wheel events go on to the listing.
    MouseArea {
        id: pointer

        property point last
        // Where and when the last double click was, for a third click.
        property point doubleAt
        property real doubleTime: 0
        // A word or a row taken by clicks stays whole while the pointer is held.
        property bool whole: false

        function select(x, y, extend) {
            last = Qt.point(x, y)
            const at = list.positionAt(x - list.x, y - list.y)
            selection.place(at.row, at.column, extend)
        }

        anchors.fill: list
        anchors.rightMargin: verticalBar.visible ? verticalBar.width : 0
        anchors.bottomMargin: horizontalBar.visible ? horizontalBar.height : 0
        z: 1
        cursorShape: Qt.IBeamCursor
        preventStealing: true
        onPressed: (mouse) => {
            view.forceActiveFocus(Qt.MouseFocusReason)
            const near = Math.abs(mouse.x - doubleAt.x) <= Qt.styleHints.startDragDistance
                         && Math.abs(mouse.y - doubleAt.y) <= Qt.styleHints.startDragDistance
            if (near && Date.now() - doubleTime < view.multiClickInterval
                    && !(mouse.modifiers & Qt.ShiftModifier)) {
                doubleTime = 0
                whole = true
                last = Qt.point(mouse.x, mouse.y)
                const at = list.positionAt(mouse.x - list.x, mouse.y - list.y)
                selection.selectRow(at.row)
                return
            }
            whole = false
            select(mouse.x, mouse.y, mouse.modifiers & Qt.ShiftModifier)
        }
        onDoubleClicked: (mouse) => {
            if (mouse.modifiers & Qt.ShiftModifier)
                return
            doubleAt = Qt.point(mouse.x, mouse.y)
            doubleTime = Date.now()
            whole = true
            const at = list.positionAt(mouse.x - list.x, mouse.y - list.y)
            selection.selectWord(at.row, at.column)
        }
        onPositionChanged: (mouse) => {
            if (!whole)
                select(mouse.x, mouse.y, true)
        }

        // Dragging past an edge scrolls that way, and the selection follows.
        Timer {
            interval: 30
            repeat: true
            running: pointer.pressed && !pointer.whole && (pointer.last.y < 0 || pointer.last.y > pointer.height
                                         || pointer.last.x < 0 || pointer.last.x > pointer.width)
            onTriggered: {
                const step = (beyond, size) => beyond < 0 ? Math.max(-40, beyond)
                                              : beyond > size ? Math.min(40, beyond - size) : 0
                const dy = step(pointer.last.y, pointer.height)
                const dx = step(pointer.last.x, pointer.width)
                list.contentY = Math.max(list.originY, Math.min(list.contentY + dy,
                    list.originY + list.contentHeight - list.height))
                list.contentX = Math.max(list.originX, Math.min(list.contentX + dx,
                    list.originX + list.contentWidth - list.width))
                pointer.select(pointer.last.x, pointer.last.y, true)
            }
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

            // Selected whole or not at all.
            function columnAt(x) {
                return x < gapText.x + gapText.width / 2 ? 0 : gapText.text.length
            }

            objectName: "gapRow"
            implicitWidth: gapText.implicitWidth + 20
            implicitHeight: gapText.implicitHeight + 6
            color: Style.faded(Style.primary, 0.04)
            Accessible.role: Accessible.StaticText
            Accessible.name: gapText.text

            Rectangle {
                objectName: "gapSelection"
                x: gapText.x - 2
                y: gapText.y
                width: gapText.width + 4
                height: gapText.height
                visible: parent.line.selectedFrom === 0 && parent.line.selectedTo > 0
                color: Style.faded(Style.accent, 0.35)
            }

            Text {
                id: gapText
                x: 10
                y: 3
                text: parent.line.shownText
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
            readonly property int selectedFrom: line.selectedFrom
            readonly property int selectedTo: line.selectedTo

            // The column of the text nearest `x`; before the text is its start.
            function columnAt(x) {
                if (x < lineText.x)
                    return 0
                return selection.columnAt(line.index, lineText, x - lineText.x)
            }
            // Selecting in a text field can tell of a changed text again, so this returns
            // when it is already under way or has nothing to change.
            property bool showing: false
            function showSelection() {
                if (showing)
                    return
                showing = true
                const from = selectedFrom < 0 ? 0 : Math.min(selectedFrom, lineText.length)
                const to = selectedFrom < 0 ? 0
                                            : Math.max(from, Math.min(selectedTo, lineText.length))
                if (lineText.selectionStart !== from || lineText.selectionEnd !== to) {
                    if (from === to)
                        lineText.deselect()
                    else
                        lineText.select(from, to)
                }
                showing = false
            }
            onSelectedFromChanged: showSelection()
            onSelectedToChanged: showSelection()
            Component.onCompleted: showSelection()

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
                // Only shows the selection: the view above takes the mouse and the keys.
                readOnly: true
                selectByMouse: false
                activeFocusOnPress: false
                persistentSelection: true
                font: monospace.font
                color: Style.primary
                selectionColor: Style.faded(Style.accent, 0.35)
                selectedTextColor: Style.primary
                tabStopDistance: view.tabStop
                Accessible.ignored: true
                onTextChanged: numbered.showSelection()
            }
            // The mark that a long line goes on beyond what the row shows.
            Text {
                id: more
                objectName: "moreText"
                readonly property real hidden: numbered.line.hiddenLength || 0
                x: lineText.x + lineText.implicitWidth + 8
                anchors.verticalCenter: parent.verticalCenter
                visible: hidden > 0
                // Nothing to lay out on the rows of short lines, nearly all of them.
                text: hidden === 0 ? ""
                      : hidden === 1 ? qsTr("⋯ 1 more character")
                      : qsTr("⋯ %1 more characters")
                        .arg(Number(hidden).toLocaleString(Qt.locale(), "f", 0))
                textFormat: Text.PlainText
                font.pixelSize: Style.captionSize
                color: Style.secondary
                Accessible.ignored: true
            }
        }
    }

    // The border, drawn over the rows, inside the box's edge; the focus ring while the view
    // has the keyboard.
    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        radius: view.radius
        color: "transparent"
        border.color: view.activeFocus ? Style.accent : Style.faded(Style.primary, 0.1)
        border.width: view.activeFocus ? 2 : 1
    }
}

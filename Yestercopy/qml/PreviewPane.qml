import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yestercopy

// A preview of one file: an image Qt can read, the start of a text file, or else the item's
// icon, name, kind and size. The file is read off the GUI thread; a new `url` replaces the
// preview once, the same `url` again leaves it alone. A text is a Tab stop with a focus ring:
// the arrows, Page Up and Down, Home and End scroll it, and with Shift they select.
Item {
    id: pane

    // A path or file URL; nothing is shown without one.
    property var url

    readonly property alias loader: loader

    // `own` shrunk to fit 2048 × 2048, never enlarged; unset when the file gives no size.
    function decodedSize(own) {
        if (own.width <= 0 || own.height <= 0)
            return undefined
        const scale = Math.min(1, 2048 / Math.max(own.width, own.height))
        return Qt.size(Math.max(1, Math.round(own.width * scale)),
                       Math.max(1, Math.round(own.height * scale)))
    }

    PreviewLoader {
        id: loader
        source: pane.url
    }

    Image {
        id: image
        objectName: "previewImage"
        // At most its own size: a small picture is not blown up.
        anchors.centerIn: parent
        width: Math.min(implicitWidth, parent.width - 16)
        height: Math.min(implicitHeight, parent.height - 16)
        visible: loader.kind === PreviewLoader.Image && status !== Image.Error
        source: loader.imageUrl
        asynchronous: true
        // Decoded at its own size (a small picture keeps its pixels), a large one at no more than
        // a window can show; the item then scales it down to fit.
        sourceSize: pane.decodedSize(loader.imageSize)
        fillMode: Image.PreserveAspectFit
        smooth: true
        Accessible.role: Accessible.Graphic
        Accessible.name: loader.name
    }

    // A plain Flickable sized by the text's laid-out height: a ScrollView would ask the text
    // for its width unwrapped, and so lay out a long line a second time on one line.
    Flickable {
        id: textScroll
        objectName: "previewTextScroll"
        anchors.fill: parent
        visible: loader.kind === PreviewLoader.Text
        clip: true
        contentWidth: width
        contentHeight: previewText.height
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        TextEdit {
            id: previewText
            objectName: "previewText"
            width: textScroll.width
            padding: 10
            text: textScroll.visible ? loader.text : ""
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
            readOnly: true
            selectByMouse: true
            selectByKeyboard: true
            activeFocusOnTab: true
            ReadOnlyKeys.enabled: true

            // Scrolls the text to `y`, kept within it.
            function scrollTo(y) {
                const flick = textScroll
                flick.contentY = Math.max(0, Math.min(y, flick.contentHeight - flick.height))
            }
            // Without Shift the keys scroll; with it they move the selection's end, which the
            // view follows.
            Keys.onPressed: (event) => {
                if (event.modifiers & ~Qt.KeypadModifier)
                    return
                const flick = textScroll
                const line = spaceWidth.height
                const page = Math.max(line, flick.height - line)
                switch (event.key) {
                case Qt.Key_Up: scrollTo(flick.contentY - line); break
                case Qt.Key_Down: scrollTo(flick.contentY + line); break
                case Qt.Key_PageUp: scrollTo(flick.contentY - page); break
                case Qt.Key_PageDown: scrollTo(flick.contentY + page); break
                case Qt.Key_Home: scrollTo(0); break
                case Qt.Key_End: scrollTo(flick.contentHeight); break
                default: return
                }
                event.accepted = true
            }
            onCursorRectangleChanged: {
                if (!activeFocus)
                    return
                const flick = textScroll
                // With the padding, so that the first and last lines bring the edges along.
                const top = cursorRectangle.y - topPadding
                const bottom = cursorRectangle.y + cursorRectangle.height + bottomPadding
                if (top < flick.contentY)
                    scrollTo(top)
                else if (bottom > flick.contentY + flick.height)
                    scrollTo(bottom - flick.height)
            }
            font.family: ViewKit.monospaceFontFamily
            font.pixelSize: Style.calloutSize
            tabStopDistance: spaceWidth.advanceWidth(" ") * 4
            color: Style.primary
            selectionColor: Style.faded(Style.accent, 0.35)
            selectedTextColor: Style.primary
            Accessible.role: Accessible.EditableText
            Accessible.name: loader.name

            FontMetrics {
                id: spaceWidth
                font: previewText.font
            }
        }
    }

    // The focus ring while the text has the keyboard.
    FocusRing {
        objectName: "previewFocusRing"
        anchors.fill: textScroll
        offset: 0
        innerRadius: 4
        visible: textScroll.visible && previewText.activeFocus
    }

    ColumnLayout {
        objectName: "previewFacts"
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, 360)
        spacing: 6
        visible: loader.kind === PreviewLoader.Other
                 || (loader.kind === PreviewLoader.Image && image.status === Image.Error)

        ItemIcon {
            path: loader.path
            isDirectory: loader.isDirectory
            size: 96
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            objectName: "previewName"
            text: loader.name
            textFormat: Text.PlainText
            font.pixelSize: Style.headlineSize
            font.bold: true
            color: Style.primary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            Layout.fillWidth: true
        }
        Label {
            objectName: "previewKind"
            text: loader.typeName
            textFormat: Text.PlainText
            font.pixelSize: Style.calloutSize
            color: Style.secondary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
        Label {
            objectName: "previewSize"
            visible: loader.sizeText !== ""
            text: loader.sizeText
            textFormat: Text.PlainText
            font.pixelSize: Style.calloutSize
            color: Style.secondary
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
        }
    }
}

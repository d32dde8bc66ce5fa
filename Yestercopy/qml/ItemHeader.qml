import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yestercopy

// The open item's header row: its icon, name and folder, a spinner while a scan runs, and the
// buttons Check Again, Other Item… and Close.
Item {
    id: header

    required property AppModel model
    readonly property var item: model.item

    implicitHeight: item !== undefined ? row.implicitHeight + 24 : 0
    visible: item !== undefined

    // The folder that holds the item, as the user reads it.
    function folderOf(path) {
        const cut = path.lastIndexOf("/")
        return cut > 0 ? path.slice(0, cut) : "/"
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 18
        anchors.rightMargin: 18
        anchors.topMargin: 12
        anchors.bottomMargin: 12
        spacing: 12

        ItemIcon {
            objectName: "itemIcon"
            path: header.item !== undefined ? header.item.url : ""
            isDirectory: header.item !== undefined && header.item.isDirectory
            size: 40
        }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            Label {
                objectName: "itemName"
                Layout.fillWidth: true
                text: header.item !== undefined ? Names.oneLine(header.item.name) : ""
                textFormat: Text.PlainText
                font.pixelSize: Style.titleSize
                font.weight: Font.DemiBold
                // At the leading edge beside the icon, whatever direction the name reads in; a
                // long name keeps its end (the extension).
                horizontalAlignment: Text.AlignLeft
                elide: Text.ElideMiddle
                maximumLineCount: 1
            }
            Label {
                objectName: "itemFolder"
                Layout.fillWidth: true
                text: header.item !== undefined
                      ? Names.oneLine(header.model.displayPath(
                                          header.folderOf(header.item.url),
                                          header.model.displayRoot, header.model.displayHome))
                      : ""
                textFormat: Text.PlainText
                font.pixelSize: Style.calloutSize
                color: Style.secondary
                horizontalAlignment: Text.AlignLeft
                elide: Text.ElideMiddle
                maximumLineCount: 1
            }
        }
        BusyIndicator {
            objectName: "scanSpinner"
            visible: header.model.scanning
            running: visible
            Layout.preferredWidth: 22
            Layout.preferredHeight: 22
            Accessible.name: qsTr("Looking for versions")
        }
        SymbolButton {
            objectName: "checkAgain"
            text: qsTr("Check Again")
            symbol: "arrow.clockwise"
            help: qsTr("Look for versions again (after connecting the backup disk)")
            onClicked: header.model.startScan()
        }
        SymbolButton {
            objectName: "otherItem"
            text: qsTr("Other Item…")
            symbol: "doc.badge.clock"
            onClicked: header.model.chooseItem()
        }
        SymbolButton {
            objectName: "closeItem"
            text: qsTr("Close")
            symbol: "xmark"
            help: qsTr("Back to the start screen")
            onClicked: header.model.closeItem()
        }
    }
}

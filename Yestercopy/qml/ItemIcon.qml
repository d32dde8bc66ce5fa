import QtQuick
import Yestercopy

// The type icon of the item at `path` (which need not exist); a folder or document symbol
// without a path.
Item {
    id: icon

    property var path
    property bool isDirectory: false
    property real size: 32

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    Image {
        id: image
        anchors.fill: parent
        source: ViewKit.itemIcon(icon.path, icon.isDirectory)
        sourceSize: Qt.size(icon.size * 2, icon.size * 2)
        asynchronous: true
        fillMode: Image.PreserveAspectFit
        smooth: true
    }

    Symbol {
        anchors.centerIn: parent
        visible: image.status === Image.Error || image.status === Image.Null
        symbol: icon.isDirectory ? "folder" : "doc"
        size: icon.size
        color: Style.secondary
    }
}

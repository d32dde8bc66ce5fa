import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yestercopy

// A page's large title with a subtitle of at most three lines.
ColumnLayout {
    id: header

    property string title
    property string subtitle

    spacing: 4
    Layout.fillWidth: true

    Label {
        objectName: "headerTitle"
        text: header.title
        textFormat: Text.PlainText
        font.pixelSize: Style.largeTitleSize
        font.bold: true
        color: Style.primary
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
        Accessible.role: Accessible.Heading
    }
    Label {
        objectName: "headerSubtitle"
        text: header.subtitle
        textFormat: Text.PlainText
        font.pixelSize: Style.bodySize
        color: Style.secondary
        wrapMode: Text.WordWrap
        maximumLineCount: 3
        elide: Text.ElideRight
        Layout.fillWidth: true
    }
}

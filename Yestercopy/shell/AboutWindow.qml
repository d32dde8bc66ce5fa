import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yestercopy
import YestercopyShell

// The standard About panel: the application's icon, name, version and notice line, and the
// credits in small secondary text.
Window {
    id: window

    objectName: "aboutWindow"
    title: qsTr("About %1").arg(AboutPanel.name)
    // As tall as what it shows. The bounds follow the content, not the height: bound to the
    // height, the old maximum would clamp each new height back.
    readonly property int contentHeight: Math.ceil(column.implicitHeight) + 2 * column.y

    width: 380
    height: contentHeight
    minimumWidth: width
    maximumWidth: width
    minimumHeight: contentHeight
    maximumHeight: contentHeight
    flags: Qt.Dialog
    color: Style.windowBackground

    ColumnLayout {
        id: column
        x: 24
        y: 24
        width: window.width - 2 * x
        spacing: 8

        Symbol {
            Layout.alignment: Qt.AlignHCenter
            symbol: "clock.arrow.circlepath"
            size: 56
            color: Style.accent
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: AboutPanel.name
            textFormat: Text.PlainText
            font.pixelSize: Style.headlineSize + 2
            font.weight: Font.Bold
        }
        Label {
            objectName: "aboutVersion"
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Version %1").arg(AboutPanel.version)
            textFormat: Text.PlainText
            font.pixelSize: Style.captionSize
            color: Style.secondary
        }
        Label {
            objectName: "aboutNotice"
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: AboutPanel.notice
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Style.captionSize
            color: Style.secondary
        }
        TextEdit {
            objectName: "aboutCredits"
            Layout.fillWidth: true
            Layout.topMargin: 6
            text: AboutPanel.credits
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            ReadOnlyKeys.enabled: true
            wrapMode: TextEdit.Wrap
            horizontalAlignment: TextEdit.AlignHCenter
            font.pixelSize: Style.captionSize
            color: Style.secondary
        }
    }
    // Ctrl+W is the menu's Close Window, which closes whichever window has the keyboard.
    Shortcut {
        sequence: StandardKey.Cancel
        onActivated: window.close()
    }
}

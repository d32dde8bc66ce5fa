import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yestercopy

// What to do when the backups cannot be listed without Full Disk Access, with a button that
// opens the settings where it is granted. When nothing can open them, privacySettingsFailed()
// is emitted, so that the owner of the model can say so.
Rectangle {
    id: note

    signal privacySettingsFailed

    implicitWidth: column.implicitWidth + 24
    implicitHeight: column.implicitHeight + 24
    Layout.fillWidth: true
    radius: 10
    color: Style.faded(Style.orange, 0.08)
    border.color: Style.faded(Style.orange, 0.25)
    border.width: 1

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8

        RowLayout {
            spacing: 6
            Layout.fillWidth: true

            Symbol {
                symbol: "lock.shield"
                color: Style.orange
                size: Style.headlineSize + 4
            }
            Label {
                objectName: "fullDiskAccessTitle"
                text: qsTr("Full Disk Access is needed")
                textFormat: Text.PlainText
                font.pixelSize: Style.headlineSize
                font.bold: true
                color: Style.orange
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                Accessible.role: Accessible.Heading
            }
        }
        Label {
            text: qsTr("macOS keeps Time Machine backups and snapshots private. To list them, Yestercopy needs Full Disk Access (it only reads; it never changes a backup).")
            textFormat: Text.PlainText
            font.pixelSize: Style.calloutSize
            color: Style.primary
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        MarkdownNote {
            objectName: "fullDiskAccessSteps"
            markdown: qsTr("1. Click Open Privacy Settings.\n2. Switch on **Yestercopy** (or click + and pick it from Applications).\n3. Come back and click Check Again.")
            font.pixelSize: Style.calloutSize
        }
        Button {
            objectName: "openPrivacySettings"
            text: qsTr("Open Privacy Settings")
            activeFocusOnTab: true
            font.pixelSize: Style.bodySize
            Accessible.name: text
            onClicked: privacySettings.open()
        }
        PrivacySettings {
            id: privacySettings
            onFailed: note.privacySettingsFailed()
        }
    }
}

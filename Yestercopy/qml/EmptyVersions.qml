import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yestercopy

// Shown in place of the list when no version is found, with the likely reason.
Item {
    id: empty

    // The Scan.
    required property var scan

    readonly property int backupsWithout: scan.backupsWithout

    implicitWidth: column.implicitWidth + 40
    implicitHeight: column.implicitHeight + 40

    ColumnLayout {
        id: column
        anchors.centerIn: parent
        width: empty.width - 40
        spacing: 8

        Symbol {
            symbol: "clock.badge.questionmark"
            size: 34
            color: Style.secondary
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            objectName: "emptyTitle"
            text: qsTr("No earlier versions found")
            textFormat: Text.PlainText
            font.pixelSize: Style.headlineSize
            font.bold: true
            color: Style.primary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            objectName: "emptyReason"
            text: empty.backupsWithout < 1
                  ? "Local snapshots last about 24 hours; older versions are on your Time Machine disk."
                  : "None of the " + empty.backupsWithout
                    + " backups has it: it may be newer than the last backup, or excluded from Time Machine."
            textFormat: Text.PlainText
            font.pixelSize: Style.calloutSize
            color: Style.secondary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
}

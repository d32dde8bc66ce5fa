import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yestercopy

// The counts of the scan under the list, and the "Hide repeats" checkbox, shown whenever it
// matters: when there are repeats, or while repeats are shown.
Item {
    id: footer

    required property AppModel model
    // The Scan.
    required property var scan

    // The counts, joined with middle dots; every word as counted here, never looked up.
    readonly property string summary: {
        const plural = (count, word) => count + " " + word + (count === 1 ? "" : "s")
        const parts = [scan.backupVersionCount + " in backups",
                       plural(scan.snapshotCount, "snapshot")]
        const repeats = model.repeatCount
        if (model.hideRepeats && repeats >= 1)
            parts.push(plural(repeats, "repeat") + " hidden")
        if (scan.backupsWithout >= 1)
            parts.push("not in " + plural(scan.backupsWithout, "older backup"))
        return parts.join(" \u00b7 ")
    }

    implicitWidth: row.implicitWidth + 24
    implicitHeight: row.implicitHeight + 16
    Layout.fillWidth: true

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        spacing: 8

        Label {
            objectName: "footerSummary"
            text: footer.summary
            textFormat: Text.PlainText
            font.pixelSize: Style.captionSize
            color: Style.secondary
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        CheckBox {
            id: hideRepeats
            objectName: "hideRepeats"
            visible: footer.model.repeatCount >= 1 || !footer.model.hideRepeats
            text: qsTr("Hide repeats")
            font.pixelSize: Style.captionSize
            checked: footer.model.hideRepeats
            activeFocusOnTab: true
            padding: 0
            Accessible.name: text
            Accessible.description: hideRepeatsTip.text
            // Every click is written back, and the model stores the setting each time.
            onToggled: footer.model.hideRepeats = checked

            HelpTip {
                id: hideRepeatsTip
                text: qsTr("Hide versions that are the same as the next newer one")
                visible: hideRepeats.hovered
            }
        }
    }
}

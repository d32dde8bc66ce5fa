import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yestercopy

// Asks before the current item is replaced by a version. Shown while the model's confirmReplace
// holds a version; closing it in any way clears that field.
Dialog {
    id: dialog

    required property AppModel model
    // The version asked about, kept while the dialog closes.
    property var version: model.confirmReplace
    // The item it names, taken as it opens: the buttons act on that item or on nothing.
    property var item
    onAboutToShow: dialog.item = dialog.model.item

    objectName: "replaceConfirmation"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(460, parent ? parent.width - 40 : 460)
    padding: 20
    topPadding: 10
    modal: true
    closePolicy: Popup.CloseOnEscape
    visible: model.confirmReplace !== undefined
    title: "Replace “" + (dialog.item !== undefined ? Names.inSentence(dialog.item.name) : "")
           + "” with this version?"
    onClosed: model.confirmReplace = undefined

    // Return and Enter press the default button, Replace, wherever the focus is; Space presses
    // the focused one.
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: dialog.opened
        onActivated: replaceButton.clicked()
    }

    // The label reads the title whole, however long the item's name.
    header: Label {
        objectName: "replaceTitle"
        text: dialog.title
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Style.headlineSize
        font.weight: Font.DemiBold
        padding: 20
        bottomPadding: 0
    }

    Label {
        objectName: "replaceMessage"
        width: dialog.availableWidth
        text: dialog.version !== undefined
              ? qsTr("The current one goes to the Trash first, and the copy from %1 takes its place. Edit › Undo puts it back.")
                .arg(Formats.formatVersionDate(dialog.version.date))
              : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
    }

    // The buttons in their own order, the default one first.
    footer: Row {
        layoutDirection: Qt.RightToLeft
        spacing: 8
        rightPadding: 20
        bottomPadding: 18
        Button {
            id: replaceButton
            objectName: "replaceButton"
            text: qsTr("Replace")
            highlighted: true
            onClicked: {
                dialog.model.replaceCurrent(dialog.version, dialog.item)
                dialog.close()
            }
        }
        Button {
            objectName: "restoreInsteadButton"
            text: qsTr("Restore a Copy Instead")
            onClicked: {
                dialog.model.restoreCopy(dialog.version, dialog.item)
                dialog.close()
            }
        }
        Button {
            objectName: "cancelButton"
            text: qsTr("Cancel")
            onClicked: dialog.close()
        }
    }
}

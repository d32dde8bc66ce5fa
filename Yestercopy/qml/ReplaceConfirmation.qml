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
    // Nothing was at the item's place when it was last measured: the version is put back.
    property bool itemGone: false
    onAboutToShow: {
        dialog.item = dialog.model.item
        dialog.itemGone = dialog.model.scan !== undefined && dialog.model.scan.current === undefined
        // Each time it opens no button has the focus, so that Return presses Replace; the
        // dialog would otherwise give it back to the one that had it when it closed.
        for (const button of [cancelButton, restoreInsteadButton, replaceButton])
            button.focus = false
    }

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

    // Return and Enter press the focused button, or Replace, the default one, while none has
    // the focus; Space presses the focused one.
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: dialog.opened
        onActivated: {
            const focused = [cancelButton, restoreInsteadButton, replaceButton].find(
                button => button.activeFocus)
            if (focused !== undefined)
                focused.clicked()
            else
                replaceButton.clicked()
        }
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
        text: dialog.version === undefined
              ? ""
              : dialog.itemGone
                ? qsTr("Nothing is there now, so the copy from %1 is put back in its place. Edit › Undo moves it to the Trash.")
                  .arg(Formats.formatVersionDate(dialog.version.date))
                : qsTr("The current one goes to the Trash first, and the copy from %1 takes its place. Edit › Undo puts it back.")
                  .arg(Formats.formatVersionDate(dialog.version.date))
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
    }

    // At the trailing edge, the default button last; Tab goes through them as they read.
    footer: Item {
        implicitWidth: buttons.implicitWidth + 40
        implicitHeight: buttons.implicitHeight + 18

        Row {
            id: buttons
            anchors.right: parent.right
            anchors.rightMargin: 20
            spacing: 8

            Button {
                id: cancelButton
                objectName: "cancelButton"
                text: qsTr("Cancel")
                onClicked: dialog.close()
                FocusRing {
                    objectName: "focusRing"
                    visible: cancelButton.visualFocus
                }
            }
            Button {
                id: restoreInsteadButton
                objectName: "restoreInsteadButton"
                text: qsTr("Restore a Copy Instead")
                onClicked: {
                    dialog.model.restoreCopy(dialog.version, dialog.item)
                    dialog.close()
                }
                FocusRing {
                    objectName: "focusRing"
                    visible: restoreInsteadButton.visualFocus
                }
            }
            // The default button is filled with the accent colour, without a frame: the ring
            // alone tells where the focus is.
            Button {
                id: replaceButton
                objectName: "replaceButton"
                text: qsTr("Replace")
                highlighted: true
                palette.buttonText: "white"
                background: Rectangle {
                    implicitWidth: 80
                    implicitHeight: 24
                    radius: 3
                    color: replaceButton.down ? Qt.darker(Style.accent, 1.2) : Style.accent
                }
                FocusRing {
                    objectName: "focusRing"
                    visible: replaceButton.visualFocus
                }
                onClicked: {
                    dialog.model.replaceCurrent(dialog.version, dialog.item)
                    dialog.close()
                }
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// An alert: a bold message, a sentence below it and one or two buttons, in a window of its
// own that blocks the application until it is answered. `accepted` tells, once the window is
// closed, whether the default button was chosen.
ApplicationWindow {
    id: alert

    required property string messageText
    required property string informativeText
    required property string acceptText
    required property string rejectText
    property bool accepted: false

    function answer(accept) {
        alert.accepted = accept
        alert.close()
    }

    objectName: "alert"
    title: Qt.application.displayName
    flags: Qt.Dialog
    modality: Qt.ApplicationModal
    width: 420
    height: content.implicitHeight + 40
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height

    Shortcut {
        sequences: ["Return", "Enter"]
        onActivated: alert.answer(true)
    }
    Shortcut {
        sequence: "Escape"
        onActivated: alert.answer(false)
    }

    ColumnLayout {
        id: content

        x: 20
        y: 20
        width: alert.width - 40
        spacing: 8

        Label {
            Layout.fillWidth: true
            text: alert.messageText
            textFormat: Text.PlainText
            font.bold: true
            wrapMode: Text.Wrap
        }
        Label {
            Layout.fillWidth: true
            text: alert.informativeText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            Layout.topMargin: 8
            spacing: 8

            Button {
                objectName: "reject"
                visible: alert.rejectText !== ""
                text: alert.rejectText
                onClicked: alert.answer(false)
            }
            Button {
                objectName: "accept"
                text: alert.acceptText
                highlighted: true
                onClicked: alert.answer(true)
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yestercopy

// The message bar along the bottom of the window, on every page: the model's message, and for a
// restore Show in Finder and, while it is the newest restore, Undo. Nothing hides it but the
// dismiss button or a new message.
Rectangle {
    id: bar

    required property AppModel model
    // The message shown: the model's, while it has one.
    readonly property var toast: model.toast

    implicitHeight: row.implicitHeight + 20
    color: Style.windowBackground

    Rectangle {
        anchors.top: parent.top
        width: parent.width
        height: 1
        color: Style.faded(Style.primary, 0.12)
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        spacing: 10

        Symbol {
            objectName: "toastSymbol"
            symbol: bar.toast !== undefined && bar.toast.isError ? "exclamationmark.triangle.fill"
                                                                 : "checkmark.circle.fill"
            color: bar.toast !== undefined && bar.toast.isError ? Style.orange : Style.green
            size: Style.bodySize + 5
        }
        Label {
            objectName: "toastText"
            Layout.fillWidth: true
            text: bar.toast !== undefined ? bar.toast.text : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        SymbolButton {
            objectName: "toastShowInFinder"
            visible: bar.toast !== undefined && bar.toast.record !== undefined
            text: qsTr("Show in Finder")
            onClicked: FileManager.showInFinder(bar.toast.record.restored)
        }
        SymbolButton {
            objectName: "toastUndo"
            visible: bar.model.toastOffersUndo
            enabled: !bar.model.busy
            text: qsTr("Undo")
            onClicked: bar.model.undoLastRestore()
        }
        SymbolButton {
            objectName: "toastDismiss"
            flat: true
            symbolOnly: true
            symbol: "xmark"
            text: qsTr("Dismiss")
            onClicked: bar.model.toast = undefined
        }
    }
}

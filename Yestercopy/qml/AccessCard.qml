import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yestercopy

// The home screen's Full Disk Access status, with the way to the settings when it is off.
Card {
    id: card

    // Whether Full Disk Access is granted; undefined until it has been tested.
    property var granted
    // Told when the settings cannot be opened.
    property AppModel model

    title: qsTr("Full Disk Access")
    symbol: "lock.shield"
    tint: granted === false ? Style.orange : Style.green

    Label {
        objectName: "accessStatus"
        text: card.granted === undefined ? qsTr("Unknown.")
            : card.granted ? qsTr("On.")
            : qsTr("Off. Time Machine's folders and snapshots need it.")
        textFormat: Text.PlainText
        font.pixelSize: Style.bodySize
        color: Style.primary
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    Button {
        objectName: "privacySettingsButton"
        visible: card.granted === false
        text: qsTr("Open Privacy Settings")
        activeFocusOnTab: true
        leftPadding: 12
        rightPadding: 12
        onClicked: privacySettings.open()
    }
    PrivacySettings {
        id: privacySettings
        onFailed: {
            if (card.model)
                card.model.showError(qsTr("Yestercopy couldn't open the Full Disk Access settings."))
        }
    }
}

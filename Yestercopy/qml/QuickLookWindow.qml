import QtQuick
import QtQuick.Controls
import Yestercopy

// The Quick Look window: a preview of the model's quickLookURL in a window of its own. It opens
// when the field is set; closing it clears the field.
Window {
    id: quickLook

    required property AppModel model

    objectName: "quickLookWindow"
    // Isolated: the system writes the application's name after it.
    title: Names.inSentence(preview.loader.name)
    width: 720
    height: 540
    minimumWidth: 320
    minimumHeight: 240
    color: Style.textBackground
    visible: model.quickLookURL !== undefined
    onClosing: model.quickLookURL = undefined

    PreviewPane {
        id: preview
        anchors.fill: parent
        url: quickLook.model.quickLookURL !== undefined ? quickLook.model.quickLookURL : ""
    }
    // The menus' keys that this window answers itself: here Quick Look's key closes it.
    readonly property var ownKeys: ["Ctrl+Y"]

    Shortcut {
        sequences: [StandardKey.Cancel, "Space"].concat(quickLook.ownKeys)
        onActivated: quickLook.close()
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import SiblingShelf
import Yestercopy

// The help page's last line: who makes the app, and the way to their other apps.
RowLayout {
    id: footer

    Layout.fillWidth: true
    Layout.topMargin: 4

    Label {
        objectName: "makerLine"
        text: qsTr("Yestercopy is made by Brindlewharf, who also make other small Mac apps.")
        textFormat: Text.PlainText
        font.pixelSize: Style.captionSize
        color: Style.secondary
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    Button {
        objectName: "moreAppsButton"
        text: qsTr("More Mac Apps…")
        activeFocusOnTab: true
        font.pixelSize: Style.captionSize
        topPadding: 3
        bottomPadding: 3
        leftPadding: 10
        rightPadding: 10
        onClicked: MoreAppsWindow.show()
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yestercopy

// Where the home screen invites a drag, with a button that opens the open panel instead. The
// window takes the drop itself; the zone only shows, through `targeted`, that a drag hovers.
Item {
    id: zone

    // A drag with a file hovers over the window.
    property bool targeted: false
    // Ctrl+O chooses; off where the window's File › Open… holds the same shortcut, since Qt runs
    // neither of two shortcuts that clash.
    property bool ownsShortcut: true

    // The user pressed Choose… (or Ctrl+O).
    signal choose()

    implicitWidth: column.implicitWidth + 40
    implicitHeight: Math.max(210, column.implicitHeight + 40)
    Layout.fillWidth: true
    Layout.minimumHeight: 210

    Accessible.role: Accessible.Grouping
    Accessible.name: qsTr("Drop a file or folder here, or choose one")

    Rectangle {
        objectName: "dropZoneFill"
        anchors.fill: parent
        radius: 16
        color: Style.faded(Style.accent, zone.targeted ? 0.16 : 0.06)
    }

    // The dashed border, inside the zone's edge.
    Canvas {
        id: border
        objectName: "dropZoneBorder"

        readonly property color edgeColor: Style.faded(Style.accent, zone.targeted ? 0.8 : 0.35)

        anchors.fill: parent
        antialiasing: true
        onEdgeColorChanged: requestPaint()
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        onPaint: {
            const context = getContext("2d")
            context.reset()
            context.lineWidth = 2
            // In line widths: 8 points drawn, 6 left out.
            context.setLineDash([4, 3])
            context.strokeStyle = edgeColor
            context.beginPath()
            context.roundedRect(1, 1, width - 2, height - 2, 15, 15)
            context.stroke()
        }
    }

    ColumnLayout {
        id: column
        anchors.centerIn: parent
        width: parent.width - 40
        spacing: 10

        Symbol {
            symbol: "clock.arrow.circlepath"
            size: 44
            color: Style.accent
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            objectName: "dropZoneTitle"
            text: qsTr("Drop a file or folder here")
            textFormat: Text.PlainText
            font.pixelSize: Style.titleSize
            font.weight: Font.DemiBold
            color: Style.primary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
        Label {
            text: qsTr("or")
            textFormat: Text.PlainText
            font.pixelSize: Style.bodySize
            color: Style.secondary
            Layout.alignment: Qt.AlignHCenter
        }
        Button {
            objectName: "chooseButton"
            action: Action {
                text: qsTr("Choose…")
                shortcut: zone.ownsShortcut ? StandardKey.Open : ""
                onTriggered: zone.choose()
            }
            activeFocusOnTab: true
            font.pixelSize: Style.bodySize + 1
            leftPadding: 22
            rightPadding: 22
            topPadding: 8
            bottomPadding: 8
            Layout.alignment: Qt.AlignHCenter
        }
    }
}

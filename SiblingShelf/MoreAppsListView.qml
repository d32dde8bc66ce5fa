import QtQuick
import QtQuick.Controls
import QtQuick.Window
import SiblingShelf

// The catalogue as one grouped section: a row per application, the see-all row for a direct
// host, and a footer that says where the links open. Refreshes each time it is shown.
//
// A host describes itself and the view makes its list, once:
//     MoreAppsListView { config: ({ thisApp: "myapp", isDirect: true, allowsNetwork: true }) }
// or shows a list it made itself: MoreAppsListView { list: myList }.
Pane {
    id: view

    // The host's configuration, with the fields of MoreAppsConfig (see MoreAppsLists.make).
    // Read once, when the view is made; later changes are ignored.
    property var config
    property MoreAppsList list
    // The environment's open-URL action; a host (or a test) may replace it.
    property var openURL: function (url) { Qt.openUrlExternally(url) }

    readonly property bool shown: Window.visibility !== Window.Hidden

    padding: 0
    onShownChanged: if (shown) list?.appear()
    Component.onCompleted: {
        if (!list && config !== undefined)
            list = MoreAppsLists.make(config, view)
        if (shown)
            list?.appear()
    }

    Flickable {
        id: flickable

        anchors.fill: parent
        contentWidth: width
        contentHeight: content.height + 32
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: content

            x: 16
            y: 16
            width: flickable.width - 32
            spacing: 8

            Rectangle {
                objectName: "section"
                width: parent.width
                height: rows.height
                radius: 8
                color: view.palette.base
                border.color: view.palette.mid
                border.width: 1
                clip: true

                Column {
                    id: rows

                    width: parent.width

                    Repeater {
                        model: view.list

                        delegate: AbstractButton {
                            id: entry

                            required property int index
                            required property string name
                            required property string detail
                            required property string glyph
                            required property color tint
                            required property url link
                            required property bool hasLink
                            required property string accessibleName

                            // An entry without a usable link is left out altogether.
                            visible: hasLink
                            width: rows.width
                            height: visible ? implicitHeight : 0
                            leftPadding: 10
                            rightPadding: 10
                            topPadding: 3
                            bottomPadding: 3
                            hoverEnabled: true

                            contentItem: MoreAppsRow {
                                glyph: entry.glyph
                                tint: entry.tint
                                title: entry.name
                                subtitle: entry.detail
                            }
                            background: RowBackground {
                                pressed: entry.pressed
                                showsSeparator: entry.index > 0
                            }

                            onClicked: view.openURL(entry.link)

                            Accessible.role: Accessible.Link
                            Accessible.name: entry.accessibleName
                            Accessible.description: entry.detail

                            HoverHandler {
                                cursorShape: Qt.PointingHandCursor
                            }
                        }
                    }

                    SeeAllMacAppsRow {
                        visible: view.list?.isDirect ?? false
                        width: rows.width
                        label: view.list?.seeAllText ?? ""
                        link: view.list?.seeAllURL ?? ""
                        openURL: view.openURL
                        showsSeparator: (view.list?.count ?? 0) > 0
                    }
                }
            }

            Label {
                objectName: "footer"
                width: parent.width
                leftPadding: 4
                rightPadding: 4
                text: view.list?.footer ?? ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: MoreAppsStyle.captionSize
                color: view.palette.placeholderText
            }
        }
    }
}

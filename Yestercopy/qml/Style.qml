pragma Singleton
import QtQuick
import Yestercopy

// The views' colours and text sizes, in one place.
QtObject {
    // Named colours, for tints.
    readonly property color accent: ViewKit.tint("blue")
    readonly property color blue: ViewKit.tint("blue")
    readonly property color red: ViewKit.tint("red")
    readonly property color orange: ViewKit.tint("orange")
    readonly property color green: ViewKit.tint("green")
    readonly property color indigo: ViewKit.tint("indigo")
    readonly property color gray: ViewKit.tint("gray")

    // Text and fills over the window background.
    readonly property color primary: "#1d1d1f"
    readonly property color secondary: Qt.rgba(0, 0, 0, 0.55)
    readonly property color tertiary: Qt.rgba(0, 0, 0, 0.35)
    readonly property color textBackground: "#ffffff"
    readonly property color windowBackground: "#ececec"

    // Text sizes, in pixels.
    readonly property int largeTitleSize: 26
    readonly property int titleSize: 20
    readonly property int title3Size: 16
    readonly property int headlineSize: 14
    readonly property int bodySize: 13
    readonly property int calloutSize: 12
    readonly property int captionSize: 11

    // `colour` at `opacity`, for washes, borders and tints.
    function faded(colour, opacity) {
        return Qt.rgba(colour.r, colour.g, colour.b, colour.a * opacity)
    }
}

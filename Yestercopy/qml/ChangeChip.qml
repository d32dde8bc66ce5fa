import QtQuick
import Yestercopy

// How a version relates to the item now, as one chip. A mounted snapshot that lacks the item
// says so whatever its mark; an unopened snapshot is never marked and invites a click.
Chip {
    id: chip

    // "unchanged", "changed", "originalGone" or "unknown".
    property string change: "unknown"
    property bool isSnapshot
    property bool notFound

    // The chips that say what is missing or what to do have no symbol.
    readonly property string none: ""
    readonly property var look: {
        if (notFound)
            return { text: "Not in this snapshot", symbol: none, tint: Style.secondary }
        switch (change) {
        case "unchanged":
            return { text: "Same as now", symbol: "equal", tint: Style.secondary }
        case "changed":
            return { text: "Changed", symbol: "pencil", tint: Style.orange }
        case "originalGone":
            return { text: "Deleted since", symbol: "trash", tint: Style.red }
        }
        if (isSnapshot)
            return { text: "Click to open", symbol: none, tint: Style.secondary }
        return { text: "Not checked", symbol: none, tint: Style.secondary }
    }

    objectName: "changeChip"
    text: look.text
    symbol: look.symbol
    tint: look.tint
}

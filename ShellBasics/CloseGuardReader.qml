import QtQuick
import ShellBasics

// Placed in a view (behind it, centred): guards the window that view is shown in with the
// one CloseGuard.
WindowReader {
    anchors.centerIn: parent
    z: -1
    onFound: window => CloseGuard.attach(window)
}

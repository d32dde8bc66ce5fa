import QtQuick
import SiblingShelf

// This application's catalogue: the list view with the application's own configuration. The
// list belongs to this view and lives as long as it does.
MoreAppsListView {
    id: view

    list: MoreAppsWindow.makeList(view)
}

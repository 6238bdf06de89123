import QtQml.Models
import QtQuick
import Tessik.Ui

// A menu with one item per favourite category, in order; choosing one emits
// `chosen` with its id. Empty when there are no categories.
MenuPanel {
    id: menu
    required property CategoryListModel categories
    property bool showsIcons: false
    signal chosen(string categoryId)

    Instantiator {
        model: menu.categories
        delegate: MenuRow {
            // The menu as its own type (qmllint sees only a Menu here).
            readonly property var owner: menu
            required property string categoryId
            required property string name
            required property string iconName
            text: name
            symbol: owner.showsIcons ? iconName : ""
            symbolColor: Theme.systemOrange
            onTriggered: owner.chosen(categoryId)
        }
        onObjectAdded: (index, object) => menu.insertItem(index, object)
        onObjectRemoved: (index, object) => menu.removeItem(object)
    }
}

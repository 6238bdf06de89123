import QtQml.Models
import QtQuick
import QtQuick.Controls
import Tessik.Ui

// A menu with one item per favourite category, in order; choosing one emits
// `chosen` with its id. Empty when there are no categories.
Menu {
    id: menu
    required property CategoryListModel categories
    property bool showsIcons: false
    signal chosen(string categoryId)

    Instantiator {
        model: menu.categories
        delegate: MenuItem {
            // The menu as its own type (qmllint sees only a Menu here).
            readonly property var owner: menu
            required property string categoryId
            required property string name
            required property string iconName
            text: name
            font.family: Theme.fontFamily
            icon.name: ""
            indicator: SymbolIcon {
                visible: owner.showsIcons
                x: 10
                anchors.verticalCenter: parent.verticalCenter
                name: iconName
                size: 16
                color: Theme.systemOrange
            }
            leftPadding: owner.showsIcons ? 34 : 12
            onTriggered: owner.chosen(categoryId)
            Accessible.name: name
            Accessible.onPressAction: triggered()
        }
        onObjectAdded: (index, object) => menu.insertItem(index, object)
        onObjectRemoved: (index, object) => menu.removeItem(object)
    }
}

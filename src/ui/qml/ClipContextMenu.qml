import QtQuick
import QtQuick.Controls
import Tessik.Ui

// The actions of one clip as a menu (tablet cards; phone rows on a right
// click): copy, copy as plain text, pin and delete (or remove from the
// favourites), and "添加到分类" while categories exist. Plain text items.
Menu {
    id: menu
    required property WindowController state
    property string clipId
    property bool isPinned: false
    property bool isFavoriteMode: false

    MenuItem {
        text: "复制"
        onTriggered: menu.state.copy(menu.clipId, false)
        Accessible.name: text
        Accessible.onPressAction: triggered()
    }
    MenuItem {
        text: "复制纯文本"
        onTriggered: menu.state.copy(menu.clipId, true)
        Accessible.name: text
        Accessible.onPressAction: triggered()
    }
    MenuItem {
        visible: menu.isFavoriteMode
        height: visible ? implicitHeight : 0
        text: "移除收藏"
        palette.windowText: Theme.systemRed
        onTriggered: menu.state.removeFavorite(menu.clipId)
        Accessible.name: text
        Accessible.onPressAction: triggered()
    }
    MenuItem {
        visible: !menu.isFavoriteMode
        height: visible ? implicitHeight : 0
        text: menu.isPinned ? "取消固定" : "固定"
        onTriggered: menu.state.togglePin(menu.clipId)
        Accessible.name: text
        Accessible.onPressAction: triggered()
    }
    MenuItem {
        visible: !menu.isFavoriteMode
        height: visible ? implicitHeight : 0
        text: "删除"
        palette.windowText: Theme.systemRed
        onTriggered: menu.state.deleteClip(menu.clipId)
        Accessible.name: text
        Accessible.onPressAction: triggered()
    }
    CategoryMenu {
        id: addMenu
        title: "添加到分类"
        enabled: menu.state.categoriesModel.count > 0
        categories: menu.state.categoriesModel
        onChosen: (categoryId) => menu.state.addFavorite(menu.clipId, categoryId)
    }
    onClosed: menu.destroy()
    // The submenu is listed only while categories exist (the menu is made
    // afresh for each right click).
    Component.onCompleted: {
        if (menu.state.categoriesModel.count === 0)
            menu.removeMenu(addMenu)
    }
}

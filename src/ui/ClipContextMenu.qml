import QtQuick
import QtQuick.Controls
import Tessik.Ui

// The actions of one clip as a menu (tablet cards; phone rows on a right
// click): copy, copy as plain text, pin and delete (or remove from the
// favourites), and "添加到分类" while categories exist. Plain text items.
Menu {
    id: menu
    required property WindowController appState
    property string clipId
    property bool isPinned: false
    property bool isFavoriteMode: false

    MenuItem {
        text: "复制"
        onTriggered: menu.appState.copy(menu.clipId, false)
        Accessible.name: text
        Accessible.onPressAction: triggered()
    }
    MenuItem {
        text: "复制纯文本"
        onTriggered: menu.appState.copy(menu.clipId, true)
        Accessible.name: text
        Accessible.onPressAction: triggered()
    }
    MenuItem {
        visible: menu.isFavoriteMode
        height: visible ? implicitHeight : 0
        text: "移除收藏"
        palette.windowText: Theme.systemRed
        onTriggered: menu.appState.removeFavorite(menu.clipId)
        Accessible.name: text
        Accessible.onPressAction: triggered()
    }
    MenuItem {
        visible: !menu.isFavoriteMode
        height: visible ? implicitHeight : 0
        text: menu.isPinned ? "取消固定" : "固定"
        onTriggered: menu.appState.togglePin(menu.clipId)
        Accessible.name: text
        Accessible.onPressAction: triggered()
    }
    MenuItem {
        visible: !menu.isFavoriteMode
        height: visible ? implicitHeight : 0
        text: "删除"
        palette.windowText: Theme.systemRed
        onTriggered: menu.appState.deleteClip(menu.clipId)
        Accessible.name: text
        Accessible.onPressAction: triggered()
    }
    CategoryMenu {
        id: addMenu
        title: "添加到分类"
        enabled: menu.appState.categoriesModel.count > 0
        categories: menu.appState.categoriesModel
        onChosen: (categoryId) => menu.appState.addFavorite(menu.clipId, categoryId)
    }
    onClosed: menu.destroy()
    // The submenu is listed only while categories exist (the menu is made
    // afresh for each right click).
    Component.onCompleted: {
        if (menu.appState.categoriesModel.count === 0)
            menu.removeMenu(addMenu)
    }
}

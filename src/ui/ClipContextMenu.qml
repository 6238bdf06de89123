import QtQuick
import Tessik.Ui

// The actions of one clip as a menu (tablet cards; phone rows on a right
// click): copy, copy as plain text, pin and delete (or remove from the
// favourites), and "添加到分类" while categories exist.
MenuPanel {
    id: menu
    required property WindowController appState
    property string clipId
    property bool isPinned: false
    property bool isFavoriteMode: false

    MenuRow {
        text: "复制"
        symbol: "doc.on.doc"
        onTriggered: menu.appState.copy(menu.clipId, false)
    }
    MenuRow {
        text: "复制纯文本"
        symbol: "text.alignleft"
        onTriggered: menu.appState.copy(menu.clipId, true)
    }
    MenuRow {
        visible: menu.isFavoriteMode
        height: visible ? implicitHeight : 0
        text: "移除收藏"
        symbol: "star.slash"
        destructive: true
        onTriggered: menu.appState.removeFavorite(menu.clipId)
    }
    MenuRow {
        visible: !menu.isFavoriteMode
        height: visible ? implicitHeight : 0
        text: menu.isPinned ? "取消固定" : "固定"
        symbol: menu.isPinned ? "pin.slash" : "pin"
        onTriggered: menu.appState.togglePin(menu.clipId)
    }
    MenuRow {
        visible: !menu.isFavoriteMode
        height: visible ? implicitHeight : 0
        text: "删除"
        symbol: "trash"
        destructive: true
        onTriggered: menu.appState.deleteClip(menu.clipId)
    }
    CategoryMenu {
        id: addMenu
        title: "添加到分类"
        categories: menu.appState.categoriesModel
        showsIcons: true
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

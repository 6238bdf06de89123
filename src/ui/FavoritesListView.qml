import QtQuick
import QtQuick.Controls
import Tessik.Ui

// The phone favourites screen in its own navigation stack: the category strip
// (always), then the favourites of the selected category; a row opens the
// clip's detail in favourite mode.
Item {
    id: screen
    objectName: "favoritesScreen"
    required property WindowController appState
    property bool active: true

    function openDetail(clipId: string) { stack.push(detailPage, { clipId: clipId }) }

    StackView {
        id: stack
        anchors.fill: parent
        initialItem: listPage
    }

    CategoryDialogs {
        id: dialogs
        appState: screen.appState
    }

    ClipKeyboard {
        appState: screen.appState
        enabled: screen.active && screen.visible && stack.depth === 1
        isFavoriteMode: true
        currentClipId: list.currentClipId
        onMoveSelection: (step) => list.moveSelection(step)
    }

    Component {
        id: detailPage
        Item {
            id: page
            required property string clipId
            NavigationBar {
                id: detailBar
                width: parent.width
                title: "详情"
                inlineTitle: true
                showsBack: true
                backTitle: "收藏"
                onBack: stack.pop()
            }
            ClipDetailView {
                anchors.top: detailBar.bottom
                anchors.bottom: parent.bottom
                width: parent.width
                appState: screen.appState
                clipId: page.clipId
                isFavoriteMode: true
                isCompact: true
                onDismiss: stack.pop()
            }
        }
    }

    Item {
        id: listPage
        Rectangle { anchors.fill: parent; color: Theme.systemBackground }
        NavigationBar {
            id: bar
            width: parent.width
            title: "收藏"
        }
        CategoryHeader {
            id: header
            anchors.top: bar.bottom
            width: parent.width
            appState: screen.appState
            dialogs: dialogs
            showsStrip: true
            showsHint: false
        }
        PhoneClipList {
            id: list
            anchors.top: header.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            appState: screen.appState
            isFavoriteMode: true
            model: screen.appState.favoritesModel
            visible: count > 0
            onOpenClip: (clipId) => stack.push(detailPage, { clipId: clipId })
        }
        EmptyStateView {
            anchors.fill: list
            visible: screen.appState.favoritesModel.count === 0
            title: screen.appState.categoriesModel.count === 0 ? "暂无分类" : "暂无收藏"
            symbol: "star"
            description: screen.appState.categoriesModel.count === 0 ? "在设置中创建收藏分类" : "拖动历史条目到 Tab，或左滑添加"
        }
    }
}

import QtQuick
import QtQuick.Controls
import Tessik.Ui

// The phone history screen in its own navigation stack: category strip and
// hint (while categories exist), search, the refresh and pause buttons, and
// the list of clips; a row opens the clip's detail.
Item {
    id: screen
    objectName: "historyScreen"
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
        searchField: search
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
                backTitle: "历史"
                onBack: stack.pop()
            }
            ClipDetailView {
                anchors.top: detailBar.bottom
                anchors.bottom: parent.bottom
                width: parent.width
                appState: screen.appState
                clipId: page.clipId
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
            title: "历史"
            HistoryToolbarButtons { appState: screen.appState }
        }
        Rectangle {
            id: searchBand
            anchors.top: bar.bottom
            width: parent.width
            height: search.implicitHeight + 16
            color: Theme.barBackground
            SearchField {
                id: search
                anchors.fill: parent
                anchors.margins: 8
                anchors.leftMargin: Theme.padding
                anchors.rightMargin: Theme.padding
                text: screen.appState.searchText
                onTextChanged: if (text !== screen.appState.searchText) screen.appState.searchText = text
            }
        }
        CategoryHeader {
            id: header
            anchors.top: searchBand.bottom
            width: parent.width
            appState: screen.appState
            dialogs: dialogs
            showsStrip: screen.appState.categoriesModel.count > 0
            showsHint: true
            visible: showsStrip
        }
        PhoneClipList {
            id: list
            anchors.top: header.visible ? header.bottom : searchBand.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            appState: screen.appState
            model: screen.appState.historyModel
            visible: count > 0
            onOpenClip: (clipId) => stack.push(detailPage, { clipId: clipId })
        }
        EmptyStateView {
            anchors.fill: list
            visible: screen.appState.historyModel.count === 0
            title: "暂无记录"
            symbol: "clipboard"
            description: "复制内容后，在 App 前台时会自动记录"
        }
    }
}

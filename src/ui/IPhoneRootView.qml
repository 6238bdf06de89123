import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessik.Ui

// The phone layout: history, favourites and settings behind a tab bar.
Item {
    id: root
    objectName: "phoneRoot"
    required property WindowController appState
    readonly property int currentTab: tabBar.currentIndex

    function showTab(index) { tabBar.setCurrentIndex(index) }

    StackLayout {
        anchors.top: parent.top
        anchors.bottom: tabBar.top
        width: parent.width
        currentIndex: tabBar.currentIndex
        HistoryListView {
            appState: root.appState
            active: tabBar.currentIndex === 0
        }
        FavoritesListView {
            appState: root.appState
            active: tabBar.currentIndex === 1
        }
        IOSSettingsView {
            appState: root.appState
        }
    }

    TabBar {
        id: tabBar
        objectName: "rootTabBar"
        anchors.bottom: parent.bottom
        width: parent.width
        background: Rectangle {
            color: Theme.barBackground
            Rectangle {
                width: parent.width
                height: 1
                color: Theme.separator
            }
        }
        RootTabButton { text: "历史"; symbol: "clock" }
        RootTabButton { text: "收藏"; symbol: "star.fill" }
        RootTabButton { text: "设置"; symbol: "gearshape" }
    }
}

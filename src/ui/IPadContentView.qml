import QtQuick
import QtQuick.Layouts
import Tessik.Ui

// The tablet layout: a sidebar of the three sections beside the chosen one.
// The section starts at history every time this layout is built.
Item {
    id: root
    objectName: "tabletRoot"
    required property WindowController appState
    // "history", "favorites" or "settings"
    property string section: "history"
    // Symbols only where the full sidebar would squeeze the detail.
    readonly property bool compactSidebar: width < Theme.fullSidebarMinimumWindowWidth

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillHeight: true
            Layout.preferredWidth: root.compactSidebar ? Theme.compactSidebarWidth : Theme.sidebarWidth
            color: Theme.sidebarBackground
            Column {
                anchors.fill: parent
                anchors.margins: root.compactSidebar ? 6 : 10
                anchors.topMargin: 10
                spacing: 2
                Text {
                    visible: !root.compactSidebar
                    textFormat: Text.PlainText
                    leftPadding: 8
                    topPadding: 8
                    bottomPadding: 12
                    text: "tessik"
                    font.family: Theme.fontFamily
                    font.pixelSize: 26
                    font.weight: Font.Bold
                    color: Theme.label
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Repeater {
                    model: [
                        { key: "history", title: "历史", symbol: "clock" },
                        { key: "favorites", title: "收藏", symbol: "star.fill" },
                        { key: "settings", title: "设置", symbol: "gearshape" }
                    ]
                    delegate: SidebarRow {
                        required property var modelData
                        width: parent.width
                        text: modelData.title
                        symbol: modelData.symbol
                        isCurrent: root.section === modelData.key
                        compact: root.compactSidebar
                        onClicked: root.section = modelData.key
                    }
                }
            }
        }
        Rectangle {
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            color: Theme.separator
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            IPadClipBrowserView {
                anchors.fill: parent
                visible: root.section === "history"
                active: visible
                appState: root.appState
                clips: root.appState.historyModel
                emptyTitle: "暂无记录"
                emptyDescription: "复制内容后，在 App 前台时会自动记录"
                isFavoriteMode: false
                showsSearch: true
                showsPauseToolbar: true
                showsHistoryCategoryHint: root.appState.categoriesModel.count > 0
            }
            IPadClipBrowserView {
                anchors.fill: parent
                visible: root.section === "favorites"
                active: visible
                appState: root.appState
                clips: root.appState.favoritesModel
                isFavoriteMode: true
                emptyTitle: root.appState.categoriesModel.count > 0 ? "暂无收藏" : "暂无分类"
                emptyDescription: root.appState.categoriesModel.count > 0 ? "拖动条目到 Tab，或在详情中加入收藏" : "在设置中创建收藏分类"
            }
            IOSSettingsView {
                anchors.fill: parent
                visible: root.section === "settings"
                appState: root.appState
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessik.Ui

// The tablet browser: a list column (category strip, search, toolbar and the
// card grid) beside the detail of the selected clip.
Item {
    id: browser
    required property WindowController appState
    required property ClipListModel clips
    property string emptyTitle
    property string emptyDescription
    property bool isFavoriteMode: false
    property bool showsSearch: false
    property bool showsPauseToolbar: false
    property bool showsHistoryCategoryHint: false
    property bool active: true

    readonly property string detailClipId: appState.selectedClipID !== undefined && appState.revision >= 0 && clips.count >= 0
        ? appState.clipIdForSelection(clips) : ""

    function moveSelection(step: int) {
        if (clips.count === 0)
            return
        const current = clips.indexOfId(appState.selectedClipID)
        const next = current < 0 ? 0 : Math.max(0, Math.min(clips.count - 1, current + step))
        appState.selectClip(clips.idAt(next))
        grid.positionViewAtIndex(next, GridView.Contain)
    }

    CategoryDialogs {
        id: dialogs
        appState: browser.appState
    }

    ClipKeyboard {
        appState: browser.appState
        enabled: browser.active && browser.visible
        isFavoriteMode: browser.isFavoriteMode
        searchField: browser.showsSearch ? search : null
        currentClipId: browser.detailClipId
        onMoveSelection: (step) => browser.moveSelection(step)
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        // List column
        Rectangle {
            id: listColumn
            Layout.fillHeight: true
            // Ideally 420 (more, up to 560, when half the browser is wider),
            // never so wide that the detail gets less than its minimum, never
            // under 340.
            Layout.preferredWidth: Math.max(Theme.listColumnMinimumWidth,
                Math.min(Math.max(Theme.listColumnIdealWidth, Math.min(Theme.listColumnMaximumWidth, browser.width * 0.5)),
                         browser.width - 1 - Theme.detailMinimumWidth))
            color: Theme.groupedBackground

            NavigationBar {
                id: bar
                width: parent.width
                title: browser.isFavoriteMode ? "收藏" : "历史"
                HistoryToolbarButtons {
                    visible: browser.showsPauseToolbar
                    appState: browser.appState
                }
            }
            Rectangle {
                id: searchBand
                visible: browser.showsSearch
                anchors.top: bar.bottom
                width: parent.width
                height: visible ? search.implicitHeight + 16 : 0
                color: Theme.barBackground
                SearchField {
                    id: search
                    anchors.fill: parent
                    anchors.margins: 8
                    anchors.leftMargin: Theme.padding
                    anchors.rightMargin: Theme.padding
                    text: browser.appState.searchText
                    onTextChanged: if (text !== browser.appState.searchText) browser.appState.searchText = text
                }
            }
            CategoryHeader {
                id: header
                anchors.top: searchBand.bottom
                width: parent.width
                appState: browser.appState
                dialogs: dialogs
                visible: showsStrip
                showsStrip: browser.appState.categoriesModel.count > 0
                showsHint: browser.showsHistoryCategoryHint
                dropSourceCategoryId: browser.isFavoriteMode ? browser.appState.selectedCategoryID : ""
            }
            GridView {
                id: grid
                anchors.top: header.visible ? header.bottom : searchBand.bottom
                anchors.bottom: parent.bottom
                anchors.topMargin: 12
                anchors.horizontalCenter: parent.horizontalCenter
                // Adaptive columns from cardWidth + 4 up to 180 points, centred.
                readonly property int columns: Math.max(1, Math.floor((listColumn.width - 2 * Theme.padding + Theme.gridSpacing) / (Theme.cardWidth + 4 + Theme.gridSpacing)))
                readonly property real columnWidth: Math.min(180, (listColumn.width - 2 * Theme.padding + Theme.gridSpacing) / columns - Theme.gridSpacing)
                width: columns * (columnWidth + Theme.gridSpacing)
                cellWidth: columnWidth + Theme.gridSpacing
                cellHeight: Theme.cardHeight + Theme.gridSpacing
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: browser.clips
                visible: count > 0
                ScrollBar.vertical: gridBar
                // A card held for dragging.
                property bool holding: false
                interactive: !holding
                delegate: ClipCardCell {
                    onLiftedChanged: grid.holding = lifted
                    appState: browser.appState
                    isFavoriteMode: browser.isFavoriteMode
                    cellWidth: grid.cellWidth
                }
                Accessible.role: Accessible.List
                Accessible.name: bar.title
            }
            // At the column's edge, and only while there is more to scroll to.
            ScrollBar {
                id: gridBar
                anchors.top: grid.top
                anchors.bottom: grid.bottom
                anchors.right: parent.right
                visible: grid.visible
                policy: grid.contentHeight > grid.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }
            EmptyStateView {
                anchors.top: grid.top
                anchors.bottom: parent.bottom
                width: parent.width
                visible: browser.clips.count === 0
                title: browser.emptyTitle
                symbol: browser.isFavoriteMode ? "star" : "clipboard"
                description: browser.emptyDescription
            }
        }
        Rectangle {
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            color: Theme.separator
        }
        // Detail column
        Rectangle {
            Layout.fillWidth: true
            Layout.minimumWidth: Theme.detailMinimumWidth
            Layout.fillHeight: true
            color: Theme.systemBackground
            NavigationBar {
                id: detailBar
                width: parent.width
                title: "详情"
                inlineTitle: true
            }
            ClipDetailView {
                visible: browser.detailClipId !== ""
                anchors.top: detailBar.bottom
                anchors.bottom: parent.bottom
                width: parent.width
                appState: browser.appState
                clipId: browser.detailClipId
                isFavoriteMode: browser.isFavoriteMode
            }
            EmptyStateView {
                visible: browser.detailClipId === ""
                anchors.top: detailBar.bottom
                anchors.bottom: parent.bottom
                width: parent.width
                title: "选择一条记录"
                symbol: "rectangle.on.rectangle"
                description: "点击左侧卡片查看详情"
            }
        }
    }
}

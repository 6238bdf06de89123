import QtQuick
import Tessik.Ui

// The category strip with the drag hint under it, over a clip list.
Column {
    id: header
    required property WindowController appState
    required property CategoryDialogs dialogs
    property bool showsStrip: true
    property bool showsHint: false
    // Passed to dropClip as the source category ("" for none).
    property string dropSourceCategoryId

    spacing: 0

    IOSCategoryTabBar {
        visible: header.showsStrip
        width: header.width
        categories: header.appState.categoriesModel
        selectedID: header.appState.selectedCategoryID
        onSelect: (categoryId) => header.appState.selectCategory(categoryId)
        onDropClip: (clipId, categoryId) => header.appState.dropClip(clipId, categoryId, header.dropSourceCategoryId)
        onRenameCategory: (categoryId) => header.dialogs.rename(categoryId)
        onDeleteCategory: (categoryId) => header.dialogs.confirmDelete(categoryId)
    }
    Rectangle {
        visible: header.showsStrip && header.showsHint
        width: header.width
        height: hint.implicitHeight + 4
        color: Theme.secondarySystemBackground
        Text {
            id: hint
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            text: "拖动条目到上方 Tab 可归类收藏"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption2
            color: Theme.secondaryLabel
        }
    }
}

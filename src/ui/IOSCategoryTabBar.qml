import QtQuick
import QtQuick.Controls
import Tessik.Ui

// The horizontal strip of category capsules. It knows nothing of the
// controller: it reports taps, drops, renames and deletes through signals.
Rectangle {
    id: strip
    required property CategoryListModel categories
    property string selectedID
    // Highlights the tab under a drag; set and cleared by the tabs.
    property string dropTargetId

    signal select(string categoryId)
    signal dropClip(string clipId, string categoryId)
    signal renameCategory(string categoryId)
    signal deleteCategory(string categoryId)

    implicitHeight: 48
    color: Theme.secondarySystemBackground
    Accessible.role: Accessible.PageTabList
    Accessible.name: "收藏分类"

    ListView {
        id: tabs
        anchors.fill: parent
        anchors.leftMargin: Theme.padding
        anchors.rightMargin: Theme.padding
        orientation: ListView.Horizontal
        spacing: 8
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: strip.categories
        delegate: CategoryTab {
            anchors.verticalCenter: parent ? parent.verticalCenter : undefined
            isSelected: strip.selectedID !== "" && strip.selectedID === categoryId
            isDropTarget: strip.dropTargetId !== "" && strip.dropTargetId === categoryId
            onClicked: strip.select(categoryId)
            onDragEntered: strip.dropTargetId = categoryId
            onDragLeft: {
                if (strip.dropTargetId === categoryId)
                    strip.dropTargetId = ""
            }
            onClipDropped: (clipId) => strip.dropClip(clipId, categoryId)
            onRenameRequested: strip.renameCategory(categoryId)
            onDeleteRequested: strip.deleteCategory(categoryId)
        }
    }
}

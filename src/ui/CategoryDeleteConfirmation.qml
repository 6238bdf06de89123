import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessik.Ui

// Asks what becomes of a category's favourites before it is deleted. Shown
// while `categoryId` is set; every choice (and "取消") clears it through
// `finished`, so it never reappears by itself.
Popup {
    id: dialog
    property string categoryId
    property string categoryName
    property int itemCount: 0
    // The categories the favourites could move to: [{categoryId, name}].
    property var otherCategories: []
    // policy: "deleteItemsAndCategory", "removeCategoryKeepInHistory" or
    // "moveItemsToCategory" (with targetCategoryId).
    signal confirm(string policy, string targetCategoryId)
    signal finished()

    readonly property string title: categoryId !== "" ? "删除分类「" + categoryName + "」？" : "删除分类"
    readonly property string message: itemCount < 1
        ? "此分类为空，可直接删除。"
        : "该分类下有 " + itemCount + " 条收藏。可选择一并删除，或保留剪贴板历史中的原始内容。"
    // The buttons offered, in order: {text, policy, target, destructive, cancel}.
    readonly property var actions: {
        if (itemCount < 1)
            return [{ text: "删除空分类", policy: "deleteItemsAndCategory", target: "", destructive: true, cancel: false },
                    { text: "取消", policy: "", target: "", destructive: false, cancel: true }]
        const list = [{ text: "删除分类及其中 " + itemCount + " 条收藏", policy: "deleteItemsAndCategory", target: "", destructive: true, cancel: false },
                      { text: "仅删分类，内容保留在历史记录", policy: "removeCategoryKeepInHistory", target: "", destructive: false, cancel: false }]
        for (let i = 0; i < otherCategories.length; ++i) {
            const other = otherCategories[i]
            list.push({ text: "移至「" + other.name + "」后删除分类", policy: "moveItemsToCategory",
                        target: other.categoryId, destructive: false, cancel: false })
        }
        list.push({ text: "取消", policy: "", target: "", destructive: false, cancel: true })
        return list
    }

    function choose(index: int) {
        const action = actions[index]
        if (!action.cancel)
            dialog.confirm(action.policy, action.target)
        dialog.close()
    }

    modal: true
    focus: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(360, (parent ? parent.width : 360) - 32)
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onClosed: dialog.finished()

    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.3) }
    background: Rectangle {
        radius: 14
        color: Theme.systemBackground
    }

    contentItem: ColumnLayout {
        spacing: 0
        ColumnLayout {
            Layout.margins: 18
            spacing: 6
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: dialog.title
                font.family: Theme.fontFamily
                font.pixelSize: Theme.headline
                font.weight: Font.DemiBold
                color: Theme.label
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: dialog.message
                font.family: Theme.fontFamily
                font.pixelSize: Theme.footnote
                color: Theme.secondaryLabel
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        Repeater {
            model: dialog.actions
            delegate: DialogActionButton {
                required property var modelData
                required property int index
                objectName: "action" + index
                text: modelData.text
                destructive: modelData.destructive
                cancels: modelData.cancel
                onClicked: dialog.choose(index)
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import Tessik.Ui

// A phone list row: ClipRowView with swipe actions (leading: copy; trailing:
// delete and pin in history, remove in favourites), a context menu on a
// right click, and the clip id as plain text for drags. Tapping opens the
// detail.
SwipeDelegate {
    id: row
    required property WindowController appState
    required property int index
    required property string clipId
    required property string contentType
    required property string shortPreview
    required property bool isPinned
    required property double createdAt
    required property color typeAccent
    required property string typeIcon
    required property bool isImagePreview
    required property url imageUrl
    property bool isFavoriteMode: false
    property bool isCurrent: false
    signal open()

    width: ListView.view ? ListView.view.width : implicitWidth
    padding: 0
    leftPadding: Theme.padding
    rightPadding: Theme.padding
    topPadding: 4
    bottomPadding: 4
    hoverEnabled: true

    contentItem: ClipRowView {
        contentType: row.contentType
        shortPreview: row.shortPreview
        isPinned: row.isPinned
        showsPin: !row.isFavoriteMode
        timeText: row.appState.relativeTime(row.createdAt, row.appState.now)
        typeAccent: row.typeAccent
        typeIcon: row.typeIcon
        isImagePreview: row.isImagePreview
        imageUrl: row.imageUrl
    }
    background: Rectangle {
        color: row.pressed ? Theme.pressedFill
             : row.isCurrent ? Theme.selectionFill
             : row.hovered ? Qt.rgba(0, 0, 0, 0.03) : Theme.systemBackground
        Rectangle {
            x: Theme.padding + 16
            width: parent.width - x
            height: 1
            anchors.bottom: parent.bottom
            color: Theme.separator
        }
    }

    swipe.left: Rectangle {
        width: row.width
        height: row.height
        color: Theme.systemBlue
        SwipeActionLabel {
            anchors.left: parent.left
            anchors.leftMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            symbol: "doc.on.doc"
            text: "复制"
        }
    }
    swipe.right: Row {
        anchors.right: parent.right
        height: row.height
        SwipeActionButton {
            visible: !row.isFavoriteMode
            height: row.height
            color: Theme.systemPurple
            symbol: "pin"
            text: row.isPinned ? "取消固定" : "固定"
            onClicked: { row.swipe.close(); row.appState.togglePin(row.clipId) }
        }
        SwipeActionButton {
            height: row.height
            color: Theme.systemRed
            symbol: row.isFavoriteMode ? "star.slash" : "trash"
            text: row.isFavoriteMode ? "移除" : "删除"
            onClicked: {
                row.swipe.close()
                if (row.isFavoriteMode)
                    row.appState.removeFavorite(row.clipId)
                else
                    row.appState.deleteClip(row.clipId)
            }
        }
    }
    // A full leading swipe copies.
    swipe.onCompleted: {
        if (swipe.position > 0) {
            row.appState.copy(row.clipId, false)
            swipe.close()
        }
    }

    onClicked: row.open()
    onDoubleClicked: {
        const window = row.Window.window
        const desktop = window ? window["desktop"] : null
        if (desktop)
            desktop.chooseClipById(row.clipId)
        else
            row.appState.copy(row.clipId, false)
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: {
            const menu = contextMenu.createObject(row, { clipId: row.clipId, isPinned: row.isPinned })
            menu.popup()
        }
    }
    Component {
        id: contextMenu
        ClipContextMenu {
            appState: row.appState
            isFavoriteMode: row.isFavoriteMode
        }
    }

    // Dragging the row carries the clip id as plain text, onto a category
    // tab or into another program.
    DragHandler {
        id: dragHandler
        target: null
        yAxis.enabled: true
        xAxis.enabled: false
    }
    Drag.active: dragHandler.active
    Drag.dragType: Drag.Automatic
    Drag.supportedActions: Qt.CopyAction
    Drag.mimeData: { "text/plain": row.clipId }

    Accessible.role: Accessible.ListItem
    Accessible.name: shortPreview
    Accessible.onPressAction: row.open()
}

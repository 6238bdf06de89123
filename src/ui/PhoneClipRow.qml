import QtQuick
import QtQuick.Controls
import Tessik.Ui

// A phone list row: ClipRowView over its swipe actions (leading: copy;
// trailing: delete and pin in history, remove in favourites), a context menu
// on a right click, and the clip id as plain text for drags. Tapping opens the
// detail.
//
// Under a finger: a horizontal drag swipes; a vertical drag is left to the
// list, which scrolls; a press held for 400 ms lifts the row, and only a
// lifted row can be dragged (onto a category tab or into another program).
// A full leading swipe copies, a full trailing swipe performs the first
// trailing action (删除, or 移除 in favourites).
ItemDelegate {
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
    // A finger or pointer went down on the row, or it started to swipe: the
    // list closes any other swiped row.
    signal touched()

    // How far the row's face is moved: > 0 shows the leading action, < 0 the
    // trailing ones.
    property real offset: 0
    readonly property real actionWidth: 78
    readonly property real trailingWidth: isFavoriteMode ? actionWidth : 2 * actionWidth
    readonly property bool swiped: offset !== 0
    // Held long enough to be dragged. The list stops flicking meanwhile, so
    // that the drag that follows moves the row, not the list. (The press
    // may end as canceled when the drag takes it over: only the drag's end
    // or the next press lowers the row again.)
    property bool lifted: false

    function closeSwipe() { offset = 0 }

    // Where a swipe comes to rest when the finger lifts.
    function settleSwipe() {
        if (offset > width * 0.45) {
            offset = 0
            appState.copy(clipId, false)
        } else if (offset > 0) {
            offset = 0
        } else if (-offset > width * 0.55) {
            offset = -width
            firstTrailingAction()
        } else if (-offset > trailingWidth / 2) {
            offset = -trailingWidth
        } else {
            offset = 0
        }
    }
    // Deferred: removing the clip destroys this row, which must not happen
    // inside its own pointer handler.
    function firstTrailingAction() {
        const state = appState
        const id = clipId
        const favorite = isFavoriteMode
        Qt.callLater(() => favorite ? state.removeFavorite(id) : state.deleteClip(id))
    }
    // Returns the menu (untyped: the window tools call this by name).
    function showMenu() {
        const menu = contextMenu.createObject(row, { clipId: row.clipId, isPinned: row.isPinned }) as ClipContextMenu
        menu.popup()
        return menu
    }

    width: ListView.view ? ListView.view.width : implicitWidth
    implicitWidth: 320
    implicitHeight: rowView.implicitHeight + 8
    hoverEnabled: true
    padding: 0
    // Drawn by the face below.
    contentItem: Item {}
    background: Item {}
    z: lifted ? 1 : 0
    Behavior on offset {
        enabled: !swipeDrag.active
        NumberAnimation { duration: 180; easing.type: Easing.OutCubic }
    }

    // The swipe actions, built only while the row is swiped: most rows
    // never are, and the list builds rows as it scrolls. Leading (a swipe to
    // the right): copy. Trailing: the outermost is the first and grows with
    // a longer swipe.
    Loader {
        active: row.offset !== 0
        anchors.fill: parent
        sourceComponent: Item {
            Rectangle {
                visible: row.offset > 0
                width: row.offset
                height: row.height
                color: Theme.systemBlue
                SwipeActionLabel {
                    x: Math.max(0, (Math.min(row.offset, row.actionWidth) - width) / 2)
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "doc.on.doc"
                    text: "复制"
                }
            }
            Row {
                visible: row.offset < 0
                anchors.right: parent.right
                height: row.height
                layoutDirection: Qt.RightToLeft
                SwipeActionButton {
                    objectName: "firstTrailingAction"
                    width: Math.max(row.actionWidth, -row.offset - (row.trailingWidth - row.actionWidth))
                    height: row.height
                    color: Theme.systemRed
                    symbol: row.isFavoriteMode ? "star.slash" : "trash"
                    text: row.isFavoriteMode ? "移除" : "删除"
                    onClicked: { row.offset = 0; row.firstTrailingAction() }
                }
                SwipeActionButton {
                    visible: !row.isFavoriteMode
                    width: row.actionWidth
                    height: row.height
                    color: Theme.systemPurple
                    symbol: "pin"
                    text: row.isPinned ? "取消固定" : "固定"
                    onClicked: { row.offset = 0; row.appState.togglePin(row.clipId) }
                }
            }
        }
    }

    // The row itself, opaque over the actions in every state.
    Item {
        id: face
        x: row.offset
        width: row.width
        height: row.height
        scale: row.lifted ? 1.02 : 1.0
        Loader {
            active: row.lifted
            anchors.fill: parent
            sourceComponent: Item {
                SoftShadow {
                    anchors.fill: parent
                    cornerRadius: 0
                    blur: 10
                    offsetY: 3
                    shadowColor: Qt.rgba(0, 0, 0, 0.18)
                }
            }
        }
        Rectangle {
            anchors.fill: parent
            // Fills blended onto white: nothing behind shows through.
            color: row.down && !row.swiped ? Theme.rowPressedFill
                 : row.isCurrent ? Theme.rowSelectedFill
                 : row.hovered ? Theme.rowHoverFill
                 : Theme.systemBackground
        }
        Rectangle {
            x: Theme.padding + 16
            width: parent.width - x
            height: 1
            anchors.bottom: parent.bottom
            color: Theme.separator
        }
        ClipRowView {
            id: rowView
            x: Theme.padding
            y: 4
            width: parent.width - 2 * Theme.padding
            height: parent.height - 8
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
    }

    onPressedChanged: {
        if (pressed) {
            row.lifted = false
            row.touched()
        }
    }
    onClicked: {
        if (row.swiped) {
            row.closeSwipe()
        } else if (row.lifted) {
            // Held without a drag: the row's menu, as on phones.
            row.lifted = false
            row.showMenu()
        } else {
            row.open()
        }
    }
    onDoubleClicked: {
        const window = row.Window.window
        const desktop = window ? window["desktop"] : null
        if (desktop)
            desktop.chooseClipById(row.clipId)
        else
            row.appState.copy(row.clipId, false)
    }

    // Horizontal drags swipe; vertical ones stay with the list.
    DragHandler {
        id: swipeDrag
        target: null
        enabled: !row.lifted
        xAxis.enabled: true
        yAxis.enabled: false
        property real startOffset: 0
        onActiveChanged: {
            if (active) {
                startOffset = row.offset
                row.touched()
            } else {
                row.settleSwipe()
            }
        }
        onTranslationChanged: {
            if (active)
                row.offset = Math.max(-row.width, Math.min(row.width, startOffset + translation.x))
        }
    }
    // A right click opens the menu; a press held 0.4 s lifts the row.
    TapHandler {
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        longPressThreshold: 0.4
        onLongPressed: if (!row.swiped && point.pressedButtons === Qt.LeftButton) row.lifted = true
        onTapped: (eventPoint, button) => { if (button === Qt.RightButton) row.showMenu() }
    }
    // Only a lifted row drags: until then the threshold is out of reach.
    DragHandler {
        id: liftDrag
        target: null
        dragThreshold: row.lifted ? 4 : 30000
        // Takes the press from the row; nothing takes the drag from it.
        grabPermissions: PointerHandler.CanTakeOverFromItems | PointerHandler.CanTakeOverFromHandlersOfDifferentType
        onActiveChanged: if (!active) row.lifted = false
    }
    Drag.active: liftDrag.active && row.lifted
    Drag.dragType: Drag.Automatic
    Drag.supportedActions: Qt.CopyAction
    Drag.mimeData: { "text/plain": row.clipId }

    Component {
        id: contextMenu
        ClipContextMenu {
            appState: row.appState
            isFavoriteMode: row.isFavoriteMode
        }
    }

    Accessible.role: Accessible.ListItem
    Accessible.name: shortPreview
    Accessible.onPressAction: row.open()
}

import QtQuick
import QtQuick.Controls
import Tessik.Ui

// One cell of the tablet grid: the card as a button that selects its clip,
// with the clip's context menu and the clip id as plain text for drags.
AbstractButton {
    id: cell
    required property WindowController appState
    required property int index
    required property string clipId
    required property string contentType
    required property string shortPreview
    required property bool isPinned
    required property double createdAt
    required property color cardAccent
    required property string cardIcon
    required property string cardTypeLabel
    required property string fileName
    required property string footerText
    required property bool isImagePreview
    required property url imageUrl
    property bool isFavoriteMode: false
    property real cellWidth: Theme.cardWidth + 4
    // Held long enough to be dragged (a vertical drag before that scrolls);
    // the grid stops flicking meanwhile.
    property bool lifted: false
    // A drag of this card ended; cleared by the next press.
    property bool dropped: false

    width: cellWidth
    height: Theme.cardHeight + Theme.gridSpacing
    hoverEnabled: true
    focusPolicy: Qt.NoFocus

    contentItem: Item {
        IOSPasteCardView {
            anchors.centerIn: parent
            contentType: cell.contentType
            shortPreview: cell.shortPreview
            isPinned: cell.isPinned
            isSelected: cell.appState.selectedClipID !== "" && cell.appState.selectedClipID === cell.clipId
            showsPin: !cell.isFavoriteMode
            timeText: cell.appState.relativeTime(cell.createdAt, cell.appState.now)
            cardAccent: cell.cardAccent
            cardIcon: cell.cardIcon
            cardTypeLabel: cell.cardTypeLabel
            fileName: cell.fileName
            footerText: cell.footerText
            isImagePreview: cell.isImagePreview
            imageUrl: cell.imageUrl
            scale: cell.lifted ? 1.04 : 1.0
            // Faded while pressed, never after a drop (a drag swallows the
            // release, so `pressed` alone can stay set).
            opacity: cell.pressed && !cell.dropped ? 0.85 : 1.0
        }
    }
    background: null

    onClicked: {
        cell.lifted = false
        cell.appState.selectClip(cell.clipId)
    }
    // A double click chooses the clip: copied, and pasted into the previous
    // window when that is switched on.
    onDoubleClicked: {
        const window = cell.Window.window
        const desktop = window ? window["desktop"] : null
        if (desktop)
            desktop.chooseClipById(cell.clipId)
        else
            cell.appState.copy(cell.clipId, false)
    }

    // Returns the menu (untyped: the window tools call this by name).
    function showMenu() {
        const menu = contextMenu.createObject(cell, { clipId: cell.clipId, isPinned: cell.isPinned }) as ClipContextMenu
        menu.popup()
        return menu
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: cell.showMenu()
    }
    Component {
        id: contextMenu
        ClipContextMenu {
            appState: cell.appState
            isFavoriteMode: cell.isFavoriteMode
        }
    }

    onPressedChanged: {
        if (pressed) {
            dropped = false
            lifted = false
        }
    }
    TapHandler {
        acceptedButtons: Qt.LeftButton
        longPressThreshold: 0.4
        onLongPressed: cell.lifted = true
    }
    // Only a lifted card drags: until then the threshold is out of reach.
    DragHandler {
        id: dragHandler
        target: null
        dragThreshold: cell.lifted ? 4 : 30000
        // Takes the press from the row; nothing takes the drag from it.
        grabPermissions: PointerHandler.CanTakeOverFromItems | PointerHandler.CanTakeOverFromHandlersOfDifferentType
        onActiveChanged: {
            if (!active) {
                cell.lifted = false
                cell.dropped = true
            }
        }
    }
    z: lifted ? 1 : 0
    Drag.active: dragHandler.active && cell.lifted
    Drag.dragType: Drag.Automatic
    Drag.supportedActions: Qt.CopyAction
    Drag.mimeData: { "text/plain": cell.clipId }

    Accessible.role: Accessible.Button
    Accessible.name: shortPreview
    Accessible.onPressAction: if (cell.enabled) cell.clicked()
}

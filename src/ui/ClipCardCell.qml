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
            opacity: cell.pressed ? 0.85 : 1.0
        }
    }
    background: null

    onClicked: cell.appState.selectClip(cell.clipId)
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

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: {
            const menu = contextMenu.createObject(cell, { clipId: cell.clipId, isPinned: cell.isPinned })
            menu.popup()
        }
    }
    Component {
        id: contextMenu
        ClipContextMenu {
            appState: cell.appState
            isFavoriteMode: cell.isFavoriteMode
        }
    }

    DragHandler {
        id: dragHandler
        target: null
    }
    Drag.active: dragHandler.active
    Drag.dragType: Drag.Automatic
    Drag.supportedActions: Qt.CopyAction
    Drag.mimeData: { "text/plain": cell.clipId }

    Accessible.role: Accessible.Button
    Accessible.name: shortPreview
    Accessible.onPressAction: cell.clicked()
}

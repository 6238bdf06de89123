import QtQuick
import QtQuick.Controls
import Tessik.Ui

// The phone's list of clips with keyboard selection: Up/Down move it,
// Return copies (Shift+Return as plain text), Delete deletes or removes.
ListView {
    id: list
    required property WindowController appState
    property bool isFavoriteMode: false
    signal openClip(string clipId)

    function moveSelection(step: int) {
        if (count === 0)
            return
        currentIndex = Math.max(0, Math.min(count - 1, currentIndex + step))
        positionViewAtIndex(currentIndex, ListView.Contain)
    }
    // The row left swiped open; touching another row or scrolling closes it.
    property PhoneClipRow swipedRow: null
    function closeSwipedRow(except: PhoneClipRow) {
        if (swipedRow !== null && swipedRow !== except)
            swipedRow.closeSwipe()
        swipedRow = except
    }
    onMovementStarted: closeSwipedRow(null)
    // A row held for dragging.
    property bool holding: false
    interactive: !holding

    // The clip of the current row, "" for none.
    readonly property string currentClipId: currentItem !== null ? (currentItem as PhoneClipRow).clipId : ""

    clip: true
    boundsBehavior: Flickable.StopAtBounds
    currentIndex: count > 0 ? 0 : -1
    highlightFollowsCurrentItem: false
    keyNavigationEnabled: false
    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

    delegate: PhoneClipRow {
        appState: list.appState
        isFavoriteMode: list.isFavoriteMode
        isCurrent: ListView.isCurrentItem && list.activeFocus
        onTouched: list.closeSwipedRow(this)
        onLiftedChanged: list.holding = lifted
        onOpen: {
            list.currentIndex = index
            list.openClip(clipId)
        }
    }

    Accessible.role: Accessible.List
    Accessible.name: isFavoriteMode ? "收藏" : "历史"
}

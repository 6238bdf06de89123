import QtQuick
import Tessik.Ui

// "读取剪贴板" and the pause button of the history screens.
Row {
    id: buttons
    required property WindowController appState
    spacing: 4
    IconButton {
        objectName: "refreshButton"
        accessibleName: "读取剪贴板"
        symbol: "arrow.clockwise"
        onClicked: buttons.appState.refreshFromPasteboard()
    }
    IconButton {
        objectName: "pauseButton"
        accessibleName: buttons.appState.isPaused ? "继续记录" : "暂停记录"
        symbol: buttons.appState.isPaused ? "pause.circle.fill" : "record.circle"
        color: buttons.appState.isPaused ? Theme.systemOrange : Theme.systemGreen
        onClicked: buttons.appState.togglePause()
    }
}

import QtQuick
import Tessik.Ui

// "读取剪贴板" and the pause button of the history screens.
Row {
    id: buttons
    required property WindowController state
    spacing: 4
    IconButton {
        objectName: "refreshButton"
        accessibleName: "读取剪贴板"
        symbol: "arrow.clockwise"
        onClicked: buttons.state.refreshFromPasteboard()
    }
    IconButton {
        objectName: "pauseButton"
        accessibleName: buttons.state.isPaused ? "继续记录" : "暂停记录"
        symbol: buttons.state.isPaused ? "pause.circle.fill" : "record.circle"
        color: buttons.state.isPaused ? Theme.systemOrange : Theme.systemGreen
        onClicked: buttons.state.togglePause()
    }
}

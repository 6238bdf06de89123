import QtQuick
import QtQuick.Controls
import Tessik.Ui

// One capsule of the category strip: selects its category, takes clip ids
// dropped on it as plain text, and offers rename and delete on a right click.
AbstractButton {
    id: tab
    required property string categoryId
    required property string name
    required property string iconName
    property bool isSelected: false
    property bool isDropTarget: false
    readonly property bool isHighlighted: isSelected || isDropTarget

    signal dragEntered()
    signal dragLeft()
    // A dropped text that is a UUID; `accepted` tells the drop's source.
    signal clipDropped(string clipId)
    signal renameRequested()
    signal deleteRequested()

    // What a drop of `text` does: true (and clipDropped) for a UUID, false
    // for anything else.
    function acceptDropText(text: string): bool {
        const match = /^\{?([0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12})\}?$/.exec(text.trim())
        if (match === null)
            return false
        tab.clipDropped(match[1].toUpperCase())
        return true
    }

    hoverEnabled: true
    leftPadding: 12
    rightPadding: 12
    topPadding: 6
    bottomPadding: 6

    contentItem: Row {
        spacing: 4
        SymbolIcon {
            name: tab.iconName
            size: Theme.caption2 + 2
            color: tab.isHighlighted ? "white" : Theme.systemOrange
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: tab.name
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.subheadline
            font.weight: tab.isHighlighted ? Font.DemiBold : Font.Normal
            color: tab.isHighlighted ? "white" : Theme.systemOrange
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    background: Rectangle {
        radius: height / 2
        color: tab.isHighlighted ? Theme.systemOrange
                                 : Qt.rgba(1, 149 / 255, 0, tab.hovered ? 0.2 : 0.12)
        border.width: tab.isDropTarget ? 2 : 0
        border.color: Theme.systemOrange
    }

    DropArea {
        anchors.fill: parent
        keys: ["text/plain"]
        onEntered: tab.dragEntered()
        onExited: tab.dragLeft()
        onDropped: (drop) => {
            tab.dragLeft()
            if (tab.acceptDropText(drop.hasText ? drop.text : "")) {
                drop.acceptProposedAction()
            } else {
                drop.accepted = false
            }
        }
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: contextMenu.popup()
    }
    MenuPanel {
        id: contextMenu
        MenuRow {
            text: "重命名"
            symbol: "pencil"
            onTriggered: tab.renameRequested()
        }
        MenuRow {
            text: "删除分类…"
            symbol: "trash"
            destructive: true
            onTriggered: tab.deleteRequested()
        }
    }

    Accessible.role: Accessible.PageTab
    Accessible.name: name
    Accessible.selectable: true
    Accessible.selected: isSelected
    Accessible.onPressAction: if (tab.enabled) tab.clicked()
}

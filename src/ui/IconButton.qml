import QtQuick
import QtQuick.Controls
import Tessik.Ui

// A borderless button showing one symbol; `accessibleName` names its action.
AbstractButton {
    id: button
    required property string accessibleName
    property string symbol
    property color color: Theme.accent
    property int symbolSize: 22

    implicitWidth: 36
    implicitHeight: 36
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    padding: 0

    contentItem: SymbolIcon {
        name: button.symbol
        size: button.symbolSize
        color: button.enabled ? button.color : Theme.tertiaryLabel
        opacity: button.pressed ? 0.5 : 1.0
    }
    background: Rectangle {
        radius: width / 2
        color: button.hovered ? Theme.fill : "transparent"
        border.width: button.visualFocus ? 2 : 0
        border.color: Theme.accent
    }

    ToolTip.visible: hovered
    ToolTip.delay: 600
    ToolTip.text: accessibleName

    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.onPressAction: if (button.enabled) button.clicked()
}

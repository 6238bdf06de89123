import QtQuick
import QtQuick.Controls
import Tessik.Ui

// A segmented picker of the history capacities ("100 条", ...); the stored
// value is selected, choosing another emits `chosen` once.
Rectangle {
    id: picker
    property var values: []
    property int selected: 0
    signal chosen(int value)

    implicitWidth: values.length * 58 + 4
    implicitHeight: 32
    radius: 8
    color: Qt.rgba(118 / 255, 118 / 255, 128 / 255, 0.12)
    Accessible.role: Accessible.List
    Accessible.name: "历史容量"

    Row {
        id: segments
        anchors.centerIn: parent
        Repeater {
            model: picker.values
            delegate: AbstractButton {
                id: segment
                required property int modelData
                readonly property bool isSelected: modelData === picker.selected
                width: (picker.width - 4) / Math.max(1, picker.values.length)
                implicitHeight: 28
                hoverEnabled: true
                checkable: false
                text: modelData + " 条"
                contentItem: Text {
                    textFormat: Text.PlainText
                    text: segment.text
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.footnote
                    font.weight: segment.isSelected ? Font.DemiBold : Font.Normal
                    color: Theme.label
                }
                background: Rectangle {
                    radius: 7
                    color: segment.isSelected ? "white" : (segment.hovered ? Qt.rgba(0, 0, 0, 0.04) : "transparent")
                    border.width: segment.isSelected ? 0.5 : 0
                    border.color: Qt.rgba(0, 0, 0, 0.04)
                }
                onClicked: {
                    if (!segment.isSelected)
                        picker.chosen(segment.modelData)
                }
                Accessible.role: Accessible.RadioButton
                Accessible.name: text
                Accessible.checkable: true
                Accessible.checked: isSelected
                Accessible.onPressAction: if (segment.enabled) segment.clicked()
            }
        }
    }
}

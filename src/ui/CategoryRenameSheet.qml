import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessik.Ui

// The sheet that renames a category. "保存" is enabled only for a trimmed
// name that is not empty and differs from the current one; saving emits
// `save` with the trimmed name.
Popup {
    id: sheet
    property string categoryName
    property string iconName: "folder.fill"
    signal save(string name)

    readonly property string trimmedName: field.text.trim()
    readonly property bool canSave: trimmedName.length > 0 && trimmedName !== categoryName

    function trySave(): bool {
        if (!canSave)
            return false
        sheet.save(trimmedName)
        sheet.close()
        return true
    }

    modal: true
    focus: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(420, (parent ? parent.width : 420) - 32)
    height: 220
    padding: 20
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onAboutToShow: {
        field.text = categoryName
        field.selectAll()
        field.forceActiveFocus()
    }

    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.3) }
    background: Rectangle {
        radius: 14
        color: Theme.systemBackground
        Rectangle {
            width: 36
            height: 5
            radius: 2.5
            color: Theme.tertiaryLabel
            anchors.horizontalCenter: parent.horizontalCenter
            y: 6
        }
    }

    contentItem: ColumnLayout {
        spacing: 16
        RowLayout {
            spacing: 10
            Rectangle {
                Layout.preferredWidth: 32
                Layout.preferredHeight: 32
                radius: 8
                color: Theme.categoryAccent
                SymbolIcon {
                    anchors.centerIn: parent
                    name: sheet.iconName
                    size: 18
                    color: "white"
                }
            }
            ColumnLayout {
                spacing: 2
                Text {
                    textFormat: Text.PlainText
                    text: "重命名分类"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.headline
                    font.weight: Font.DemiBold
                    color: Theme.label
                }
                Text {
                    textFormat: Text.PlainText
                    text: "为收藏标签设置新名称"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.subheadline
                    color: Theme.secondaryLabel
                }
            }
        }
        TextField {
            id: field
            objectName: "renameField"
            Layout.fillWidth: true
            placeholderText: "分类名称"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.body
            selectByMouse: true
            background: Rectangle {
                radius: 8
                color: Theme.systemBackground
                border.width: field.activeFocus ? 2 : 1
                border.color: field.activeFocus ? Theme.categoryAccent : Theme.separator
            }
            onAccepted: sheet.trySave()
            Accessible.name: "分类名称"
        }
        RowLayout {
            spacing: 12
            Item { Layout.fillWidth: true }
            PillButton {
                objectName: "cancelButton"
                text: "取消"
                onClicked: sheet.close()
            }
            PillButton {
                objectName: "saveButton"
                text: "保存"
                prominent: true
                tint: Theme.categoryAccent
                enabled: sheet.canSave
                onClicked: sheet.trySave()
            }
        }
    }
}

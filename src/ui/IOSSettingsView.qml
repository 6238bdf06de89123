import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessik.Ui

// The settings screen: recording, local-network sync, cloud sync of the
// favourites, the favourite categories and the about block. Each control
// calls one operation; the screen keeps only the new category's name and
// the category pending rename or deletion.
Rectangle {
    id: screen
    required property WindowController appState
    property bool showsNavigationBar: true
    // The desktop side, when the application has one (see Main.qml).
    readonly property var desktop: desktopOf(Window.window)
    function desktopOf(window) { return window ? window.desktop : null }
    color: Theme.groupedBackground

    CategoryDialogs {
        id: dialogs
        appState: screen.appState
    }

    NavigationBar {
        id: bar
        visible: screen.showsNavigationBar
        width: parent.width
        height: visible ? implicitHeight : 0
        title: "设置"
        color: Theme.groupedBackground
    }

    ScrollView {
        id: scroll
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentWidth: availableWidth

        ColumnLayout {
            x: Math.max(16, (scroll.availableWidth - width) / 2)
            width: Math.min(640, scroll.availableWidth - 32)
            spacing: 24

            Item { Layout.preferredHeight: 4 }

            FormSection {
                Layout.fillWidth: true
                title: "记录"
                FormToggle {
                    showsSeparator: false
                    text: "暂停记录"
                    checked: screen.appState.isPaused
                    // The new value is not passed: the controller flips it.
                    onToggled: screen.appState.togglePause()
                }
                FormToggle {
                    visible: !!screen.desktop
                    text: "复制后粘贴"
                    checked: screen.desktop ? screen.desktop.pasteAfterCopy : false
                    onToggled: (value) => screen.desktop.pasteAfterCopy = value
                }
                FormToggle {
                    visible: !!screen.desktop
                    text: "登录时启动"
                    checked: screen.desktop ? screen.desktop.launchAtLogin : false
                    onToggled: (value) => screen.desktop.launchAtLogin = value
                }
                FormRow {
                    FormLabel { text: "历史容量" }
                    Item { Layout.fillWidth: true }
                    // Narrow windows squeeze the segments rather than cut them.
                    HistoryLimitPicker {
                        Layout.fillWidth: true
                        Layout.maximumWidth: implicitWidth
                        values: screen.appState.historyLimits
                        selected: screen.appState.historyLimit
                        onChosen: (value) => screen.appState.setHistoryLimit(value)
                    }
                }
                FormRow {
                    FormButton {
                        destructive: true
                        text: "清空未固定项"
                        onClicked: screen.appState.clearUnpinned()
                    }
                }
            }

            IOSSyncSettingsSection {
                Layout.fillWidth: true
                sync: screen.appState.syncCoordinator
            }

            IOSCloudSyncSection {
                Layout.fillWidth: true
                appState: screen.appState
            }

            FormSection {
                Layout.fillWidth: true
                title: "收藏分类"
                Repeater {
                    model: screen.appState.categoriesModel
                    delegate: FormRow {
                        id: categoryRow
                        required property int index
                        required property string categoryId
                        required property string name
                        required property string iconName
                        showsSeparator: index > 0
                        SymbolIcon {
                            name: categoryRow.iconName
                            size: 20
                            color: Theme.systemOrange
                        }
                        FormLabel {
                            Layout.fillWidth: true
                            text: categoryRow.name
                        }
                        FactText {
                            font.pixelSize: Theme.body
                            text: String(screen.appState.revision >= 0 ? screen.appState.favoriteCount(categoryRow.categoryId) : 0)
                        }
                        IconButton {
                            accessibleName: "重命名"
                            symbol: "pencil"
                            symbolSize: 20
                            onClicked: dialogs.rename(categoryRow.categoryId)
                        }
                        IconButton {
                            accessibleName: "删除分类…"
                            symbol: "trash"
                            symbolSize: 20
                            color: Theme.systemRed
                            onClicked: dialogs.confirmDelete(categoryRow.categoryId)
                        }
                    }
                }
                FormRow {
                    showsSeparator: screen.appState.categoriesModel.count > 0
                    FormTextField {
                        id: newCategoryField
                        placeholderText: "新分类"
                        onAccepted: addButton.clicked()
                    }
                    FormButton {
                        id: addButton
                        text: "添加"
                        enabled: newCategoryField.text.trim() !== ""
                        onClicked: {
                            const name = newCategoryField.text.trim()
                            if (name !== "") {
                                screen.appState.createCategory(name)
                                newCategoryField.text = ""
                            }
                        }
                    }
                }
            }

            FormSection {
                Layout.fillWidth: true
                title: "关于"
                FormRow {
                    showsSeparator: false
                    FormLabel { text: "版本" }
                    Item { Layout.fillWidth: true }
                    FactText {
                        font.pixelSize: Theme.body
                        text: screen.appState.version
                    }
                }
                FormRow {
                    FormLabel { text: "设备 ID" }
                    Item { Layout.fillWidth: true }
                    Text {
                        textFormat: Text.PlainText
                        text: screen.appState.deviceId
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.caption2
                        color: Theme.secondaryLabel
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
                FormRow {
                    FactText {
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: "iOS 版在前台时记录剪贴板。复制后切回本 App 即可同步最新内容。"
                    }
                }
            }
            Item { Layout.preferredHeight: 24 }
        }
    }
}

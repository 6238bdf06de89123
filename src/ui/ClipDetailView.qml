import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessik.Ui

// One clip in full: its content, its facts and every action on it. The clip
// is read from the controller by id each time its lists change, so pin appState
// and favourite mode follow the lists.
Item {
    id: detail
    required property WindowController appState
    required property string clipId
    property bool isFavoriteMode: false
    property bool isCompact: false
    // Asked to close (phone: back to the list).
    signal dismiss()

    readonly property var info: appState.revision >= 0 ? appState.clipInfo(clipId) : ({})
    readonly property bool exists: info.clipId !== undefined

    // The clip's text in pieces (a ClipTextPieces the controller makes,
    // owned by this view).
    readonly property var textPieces: appState.makeTextPieces(detail)
    Binding {
        target: detail.textPieces
        property: "clipId"
        value: detail.clipId
    }
    // More of a long text once the end of what is laid out comes near.
    function showMoreText() {
        const bar = scroll.ScrollBar.vertical
        if (bar.position + 2 * bar.size >= 1)
            detail.textPieces.showMore()
    }
    Connections {
        target: scroll.ScrollBar.vertical
        function onPositionChanged() { detail.showMoreText() }
        function onSizeChanged() { detail.showMoreText() }
    }
    Connections {
        target: detail.textPieces
        function onLoadingChanged() { detail.showMoreText() }
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        ScrollBar.vertical.policy: ScrollBar.AsNeeded

        ColumnLayout {
            width: scroll.availableWidth
            spacing: 16

            Item { Layout.preferredHeight: 4 }

            // Content
            RoundedClip {
                visible: detail.exists && detail.info.isImagePreview === true
                Layout.fillWidth: true
                Layout.leftMargin: Theme.padding
                Layout.rightMargin: Theme.padding
                Layout.preferredHeight: imageView.implicitHeight
                radius: 12
                ClipImageView {
                    id: imageView
                    anchors.fill: parent
                    imageUrl: detail.info.imageUrl ?? ""
                    isGif: detail.info.isGif === true
                }
            }
            // The text in pieces: a long text is laid out piece by piece
            // as the view scrolls towards its end.
            Column {
                id: contentText
                visible: detail.exists && detail.info.isImagePreview !== true
                Layout.fillWidth: true
                Layout.leftMargin: Theme.padding
                Layout.rightMargin: Theme.padding
                Repeater {
                    model: detail.textPieces
                    TextEdit {
                        required property string piece
                        width: contentText.width
                        text: piece
                        textFormat: TextEdit.PlainText
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.body
                        color: Theme.label
                        selectionColor: Qt.rgba(0, 122 / 255, 1, 0.3)
                        selectedTextColor: Theme.label
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
                // A text without a preview has nothing to lay out.
                Text {
                    visible: detail.textPieces.count === 0 && !detail.textPieces.loading
                    width: contentText.width
                    text: detail.info.previewText ?? ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.body
                    color: Theme.label
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            // Facts
            ColumnLayout {
                visible: detail.exists
                Layout.leftMargin: Theme.padding
                Layout.rightMargin: Theme.padding
                spacing: 6
                Row {
                    spacing: 5
                    SymbolIcon {
                        name: detail.info.typeIcon ?? ""
                        size: Theme.caption + 2
                        color: detail.info.typeAccent ?? Theme.accent
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        textFormat: Text.PlainText
                        text: detail.info.contentType ?? ""
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.caption
                        color: detail.info.typeAccent ?? Theme.accent
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                FactText {
                    visible: (detail.info.byteSizeText ?? "") !== ""
                    text: "大小: " + (detail.info.byteSizeText ?? "")
                }
                FactText {
                    text: "时间: " + (detail.info.createdAtText ?? "")
                }
                FactText {
                    visible: (detail.info.sourceAppName ?? "") !== ""
                    text: "来源: " + (detail.info.sourceAppName ?? "")
                }
            }

            // Actions
            ColumnLayout {
                visible: detail.exists
                Layout.fillWidth: true
                Layout.leftMargin: Theme.padding
                Layout.rightMargin: Theme.padding
                spacing: 10
                PillButton {
                    Layout.fillWidth: true
                    prominent: true
                    text: "复制到剪贴板"
                    symbol: "doc.on.doc"
                    onClicked: detail.appState.copy(detail.clipId, false)
                }
                PillButton {
                    Layout.fillWidth: true
                    text: "复制纯文本"
                    symbol: "text.alignleft"
                    onClicked: detail.appState.copy(detail.clipId, true)
                }
                Flow {
                    Layout.fillWidth: true
                    spacing: 12
                    PillButton {
                        visible: !detail.isFavoriteMode
                        text: detail.info.isPinned === true ? "取消固定" : "固定"
                        symbol: detail.info.isPinned === true ? "pin.slash" : "pin"
                        onClicked: detail.appState.togglePin(detail.clipId)
                    }
                    PillButton {
                        id: favoriteButton
                        text: "收藏"
                        symbol: "star"
                        onClicked: favoriteMenu.popup(favoriteButton, 0, favoriteButton.height + 4)
                        CategoryMenu {
                            id: favoriteMenu
                            categories: detail.appState.categoriesModel
                            showsIcons: true
                            onChosen: (categoryId) => detail.appState.addFavorite(detail.clipId, categoryId)
                        }
                    }
                    PillButton {
                        destructive: true
                        text: detail.isFavoriteMode ? "移除收藏" : "删除"
                        symbol: "trash"
                        onClicked: {
                            if (detail.isFavoriteMode)
                                detail.appState.removeFavorite(detail.clipId)
                            else
                                detail.appState.deleteClip(detail.clipId)
                            if (detail.isCompact)
                                detail.dismiss()
                        }
                    }
                }
            }
            Item { Layout.preferredHeight: 12 }
        }
    }
}

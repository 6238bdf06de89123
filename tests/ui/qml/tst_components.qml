import QtQuick
import QtQuick.Controls
import QtTest
import Tessik.Ui

Item {
    id: root
    width: 600
    height: 500

    Component {
        id: renameSheet
        CategoryRenameSheet {}
    }
    Component {
        id: deleteDialog
        CategoryDeleteConfirmation {}
    }
    Component {
        id: tab
        CategoryTab {
            categoryId: "11111111-2222-3333-4444-555555555555"
            name: "工作"
            iconName: "briefcase.fill"
        }
    }
    Component {
        id: row
        ClipRowView {}
    }
    Component {
        id: entrySheet
        PairingEntrySheet { deviceName: "客厅的 iPad" }
    }
    Component {
        id: pinSheet
        PairingPINSheet {}
    }
    Component {
        id: card
        IOSPasteCardView {}
    }

    TestCase {
        name: "CategoryRenameSheet"
        when: windowShown

        function test_saveRule_data() {
            return [
                { tag: "unchanged", text: "工作", canSave: false },
                { tag: "empty", text: "", canSave: false },
                { tag: "only spaces", text: "   ", canSave: false },
                { tag: "unchanged with spaces", text: "  工作 ", canSave: false },
                { tag: "new name", text: "项目", canSave: true },
                { tag: "new name with spaces", text: "  项目  ", canSave: true }
            ]
        }

        function test_saveRule(data) {
            const sheet = createTemporaryObject(renameSheet, root, { categoryName: "工作" })
            const saved = signalSpy.createObject(sheet, { target: sheet, signalName: "save" })
            sheet.open()
            tryCompare(sheet, "opened", true)
            const field = findChild(sheet.contentItem, "renameField")
            field.text = data.text
            compare(sheet.canSave, data.canSave)
            compare(findChild(sheet.contentItem, "saveButton").enabled, data.canSave)
            // Return saves only a name that can be saved, trimmed.
            field.forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(saved.count, data.canSave ? 1 : 0)
            if (data.canSave) {
                compare(saved.signalArguments[0][0], "项目")
                tryCompare(sheet, "visible", false)
            }
        }
    }

    TestCase {
        name: "CategoryDeleteConfirmation"
        when: windowShown

        function texts(dialog) {
            return dialog.actions.map(action => action.text)
        }

        function test_emptyCategory() {
            const dialog = createTemporaryObject(deleteDialog, root, { categoryId: "A", categoryName: "工作", itemCount: 0 })
            compare(dialog.title, "删除分类「工作」？")
            compare(dialog.message, "此分类为空，可直接删除。")
            compare(texts(dialog), ["删除空分类", "取消"])
        }

        function test_categoryWithFavorites() {
            const dialog = createTemporaryObject(deleteDialog, root, {
                categoryId: "A", categoryName: "工作", itemCount: 3,
                otherCategories: [{ categoryId: "B", name: "常用" }, { categoryId: "C", name: "代码" }]
            })
            compare(dialog.message, "该分类下有 3 条收藏。可选择一并删除，或保留剪贴板历史中的原始内容。")
            compare(texts(dialog), ["删除分类及其中 3 条收藏", "仅删分类，内容保留在历史记录",
                                    "移至「常用」后删除分类", "移至「代码」后删除分类", "取消"])
        }

        function test_choicesConfirmAndFinish() {
            const dialog = createTemporaryObject(deleteDialog, root, {
                categoryId: "A", categoryName: "工作", itemCount: 2,
                otherCategories: [{ categoryId: "B", name: "常用" }]
            })
            const confirmed = signalSpy.createObject(dialog, { target: dialog, signalName: "confirm" })
            const finished = signalSpy.createObject(dialog, { target: dialog, signalName: "finished" })
            const expected = [["deleteItemsAndCategory", ""], ["removeCategoryKeepInHistory", ""], ["moveItemsToCategory", "B"]]
            for (let i = 0; i < expected.length; ++i) {
                dialog.open()
                tryCompare(dialog, "opened", true)
                dialog.choose(i)
                tryCompare(finished, "count", i + 1)
                compare(confirmed.signalArguments[i][0], expected[i][0])
                compare(confirmed.signalArguments[i][1], expected[i][1])
            }
            dialog.open()
            tryCompare(dialog, "opened", true)
            dialog.choose(3)  // 取消
            tryCompare(finished, "count", 4)
            compare(confirmed.count, 3)
            compare(dialog.title, "删除分类「工作」？")
            dialog.categoryId = ""
            compare(dialog.title, "删除分类")
        }
    }

    TestCase {
        name: "CategoryTab"

        function test_drop_data() {
            return [
                { tag: "upper case id", text: "0F8FAD5B-D9CB-469F-A165-70867728950E", accepted: true },
                { tag: "lower case with spaces", text: " 0f8fad5b-d9cb-469f-a165-70867728950e\n", accepted: true },
                { tag: "braces", text: "{0F8FAD5B-D9CB-469F-A165-70867728950E}", accepted: true },
                { tag: "plain text", text: "hello", accepted: false },
                { tag: "empty", text: "", accepted: false },
                { tag: "id inside text", text: "id 0F8FAD5B-D9CB-469F-A165-70867728950E", accepted: false }
            ]
        }

        function test_drop(data) {
            const item = createTemporaryObject(tab, root)
            const dropped = signalSpy.createObject(item, { target: item, signalName: "clipDropped" })
            compare(item.acceptDropText(data.text), data.accepted)
            compare(dropped.count, data.accepted ? 1 : 0)
            if (data.accepted)
                compare(dropped.signalArguments[0][0], "0F8FAD5B-D9CB-469F-A165-70867728950E")
        }

        function test_highlight() {
            const item = createTemporaryObject(tab, root)
            verify(!item.isHighlighted)
            item.isDropTarget = true
            verify(item.isHighlighted)
            compare(item.background.border.width, 2)
            item.isDropTarget = false
            item.isSelected = true
            compare(item.background.border.width, 0)
            compare(item.background.color, Theme.systemOrange)
        }
    }

    TestCase {
        name: "RowsAndCards"
        when: windowShown

        function test_pinMark_data() {
            return [
                { tag: "history, pinned", showsPin: true, isPinned: true, shown: true },
                { tag: "favourites, pinned", showsPin: false, isPinned: true, shown: false },
                { tag: "history, not pinned", showsPin: true, isPinned: false, shown: false }
            ]
        }

        function test_pinMark(data) {
            const r = createTemporaryObject(row, root, { showsPin: data.showsPin, isPinned: data.isPinned })
            compare(r.showsPinMark, data.shown)
            const c = createTemporaryObject(card, root, { showsPin: data.showsPin, isPinned: data.isPinned })
            compare(c.showsPinMark, data.shown)
        }

        function test_missingImage() {
            const url = "file:///nonexistent/picture.png"
            const r = createTemporaryObject(row, root, { contentType: "image", isImagePreview: true, imageUrl: url })
            const c = createTemporaryObject(card, root, { contentType: "image", isImagePreview: true, imageUrl: url })
            tryCompare(c, "imageMissing", true)
            compare(r.showsThumbnail, false)
        }

        function test_cardTexts() {
            const c = createTemporaryObject(card, root, {
                contentType: "file", cardTypeLabel: "文件", fileName: "文件", footerText: "42 字符"
            })
            verify(findText(c, "文件") !== null)
            verify(findText(c, "42 字符") !== null)
            compare(c.width, Theme.cardWidth)
            compare(c.height, Theme.cardHeight)
            c.isSelected = true
            tryCompare(c, "scale", 1.02, 2000)
        }

        function findText(item, text) {
            if (item.text === text && item.visible)
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = findText(item.children[i], text)
                if (found !== null)
                    return found
            }
            return null
        }
    }

    // Whether a visible child of `item` shows `text`.
    function showsText(item, text) {
        for (let i = 0; i < item.children.length; ++i) {
            if (item.children[i].text === text && item.children[i].visible)
                return true
        }
        return false
    }

    TestCase {
        name: "PairingEntrySheet"
        when: windowShown

        function test_typedPIN_data() {
            return [
                { tag: "six digits", keys: "012345", text: "012345", canPair: true },
                { tag: "five digits", keys: "01234", text: "01234", canPair: false },
                { tag: "letters and signs dropped", keys: "0a1-2 3b45", text: "012345", canPair: true },
                { tag: "no more than six", keys: "12345678", text: "123456", canPair: true }
            ]
        }
        // Typed on the keyboard: digits only, six at most; Return asks to
        // pair only with six.
        function test_typedPIN(data) {
            const sheet = createTemporaryObject(entrySheet, root)
            const asked = signalSpy.createObject(sheet, { target: sheet, signalName: "pairRequested" })
            sheet.open()
            tryCompare(sheet, "opened", true)
            const field = findChild(sheet.contentItem, "pairingPINField")
            field.forceActiveFocus()
            for (let i = 0; i < data.keys.length; ++i)
                keyClick(data.keys[i])
            compare(field.text, data.text)
            compare(findChild(sheet.contentItem, "pairButton").enabled, data.canPair)
            keyClick(Qt.Key_Return)
            compare(asked.count, data.canPair ? 1 : 0)
            if (data.canPair)
                compare(asked.signalArguments[0][0], data.text)
        }

        // An error left from before is not shown until this sheet asked;
        // while pairing nothing can be typed or asked again.
        function test_errorAndPairing() {
            const sheet = createTemporaryObject(entrySheet, root, { errorText: "配对码无效或已过期" })
            sheet.open()
            tryCompare(sheet, "opened", true)
            const shown = () => showsText(sheet.contentItem, "配对码无效或已过期")
            verify(!shown())
            findChild(sheet.contentItem, "pairingPINField").text = "123456"
            sheet.tryPair()
            sheet.pairing = true
            verify(!shown())
            compare(findChild(sheet.contentItem, "pairButton").enabled, false)
            compare(findChild(sheet.contentItem, "pairingPINField").enabled, false)
            sheet.pairing = false
            verify(shown())
        }
    }

    TestCase {
        name: "PairingPINSheet"
        when: windowShown

        // Closed by the user while the PIN holds: the PIN is withdrawn. Gone
        // by itself (used, or run out): the sheet closes and withdraws nothing.
        function test_closing() {
            const sheet = createTemporaryObject(pinSheet, root, { pin: "004217", secondsLeft: 75 })
            const cancelled = signalSpy.createObject(sheet, { target: sheet, signalName: "cancelRequested" })
            sheet.open()
            tryCompare(sheet, "opened", true)
            verify(showsText(sheet.contentItem, "004 217"))
            verify(showsText(sheet.contentItem, "配对码将在 1:15 后失效"))
            keyClick(Qt.Key_Escape)
            tryCompare(sheet, "visible", false)
            compare(cancelled.count, 1)
            sheet.open()
            tryCompare(sheet, "opened", true)
            sheet.pin = ""
            tryCompare(sheet, "visible", false)
            compare(cancelled.count, 1)
        }
    }

    Component {
        id: signalSpy
        SignalSpy {}
    }
}

import QtQuick
import Tessik.Ui

// The rename sheet and the delete dialog of one screen, with the category
// pending each. Confirming calls the controller; closing clears the pending
// category.
Item {
    id: host
    required property WindowController appState
    property string categoryToRename
    property string categoryToDelete

    function rename(categoryId: string) { categoryToRename = categoryId; renameSheet.open() }
    function confirmDelete(categoryId: string) { categoryToDelete = categoryId; deleteDialog.open() }

    function otherCategories(excludedId: string): var {
        const model = host.appState.categoriesModel
        const list = []
        for (let i = 0; i < model.count; ++i) {
            const id = model.idAt(i)
            if (id !== excludedId)
                list.push({ categoryId: id, name: model.nameOf(id) })
        }
        return list
    }

    CategoryRenameSheet {
        id: renameSheet
        parent: host.Window.window ? host.Window.window.contentItem : host
        categoryName: host.appState.categoriesModel.nameOf(host.categoryToRename)
        iconName: host.appState.categoriesModel.iconOf(host.categoryToRename)
        onSave: (name) => {
            if (host.categoryToRename !== "")
                host.appState.renameCategory(host.categoryToRename, name)
        }
        onClosed: host.categoryToRename = ""
    }

    CategoryDeleteConfirmation {
        id: deleteDialog
        parent: host.Window.window ? host.Window.window.contentItem : host
        categoryId: host.categoryToDelete
        categoryName: host.appState.categoriesModel.nameOf(host.categoryToDelete)
        itemCount: host.categoryToDelete !== "" ? host.appState.favoriteCount(host.categoryToDelete) : 0
        otherCategories: host.categoryToDelete !== "" ? host.otherCategories(host.categoryToDelete) : []
        onConfirm: (policy, target) => {
            if (host.categoryToDelete !== "")
                host.appState.deleteCategory(host.categoryToDelete, policy, target)
        }
        onFinished: host.categoryToDelete = ""
    }
}

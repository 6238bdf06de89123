import QtQuick
import Tessik.Ui

// The rename sheet and the delete dialog of one screen, with the category
// pending each. Confirming calls the controller; closing clears the pending
// category.
Item {
    id: host
    required property WindowController state
    property string categoryToRename
    property string categoryToDelete

    function rename(categoryId: string) { categoryToRename = categoryId; renameSheet.open() }
    function confirmDelete(categoryId: string) { categoryToDelete = categoryId; deleteDialog.open() }

    function otherCategories(excludedId: string): var {
        const model = host.state.categoriesModel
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
        categoryName: host.state.categoriesModel.nameOf(host.categoryToRename)
        iconName: host.state.categoriesModel.iconOf(host.categoryToRename)
        onSave: (name) => {
            if (host.categoryToRename !== "")
                host.state.renameCategory(host.categoryToRename, name)
        }
        onClosed: host.categoryToRename = ""
    }

    CategoryDeleteConfirmation {
        id: deleteDialog
        parent: host.Window.window ? host.Window.window.contentItem : host
        categoryId: host.categoryToDelete
        categoryName: host.state.categoriesModel.nameOf(host.categoryToDelete)
        itemCount: host.categoryToDelete !== "" ? host.state.favoriteCount(host.categoryToDelete) : 0
        otherCategories: host.categoryToDelete !== "" ? host.otherCategories(host.categoryToDelete) : []
        onConfirm: (policy, target) => {
            if (host.categoryToDelete !== "")
                host.state.deleteCategory(host.categoryToDelete, policy, target)
        }
        onFinished: host.categoryToDelete = ""
    }
}

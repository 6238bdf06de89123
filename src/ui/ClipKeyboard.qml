import QtQuick
import Tessik.Ui

// The keyboard of a clip screen, active while `enabled`: Ctrl+F focuses the
// search field, Up/Down move the selection, Return copies (Shift+Return as
// plain text), Delete deletes (removes in favourites), Escape clears the
// search.
Item {
    id: keys
    required property WindowController appState
    property Item searchField: null
    property bool isFavoriteMode: false
    // The selected clip ("" for none), kept by the screen.
    property string currentClipId
    // Up/Down: the screen moves its selection.
    signal moveSelection(int step)
    // The desktop side the application gives the window, if any.
    function desktopOf(window) { return window ? window.desktop : null }

    Shortcut {
        enabled: keys.enabled && keys.searchField !== null
        sequences: [StandardKey.Find]
        onActivated: keys.searchField.forceActiveFocus()
    }
    Shortcut {
        enabled: keys.enabled
        sequence: "Up"
        onActivated: keys.moveSelection(-1)
    }
    Shortcut {
        enabled: keys.enabled
        sequence: "Down"
        onActivated: keys.moveSelection(1)
    }
    Shortcut {
        enabled: keys.enabled
        sequences: ["Return", "Enter"]
        onActivated: {
            const id = keys.currentClipId
            if (id === "")
                return
            // Choosing a clip may also paste it into the previous window.
            const desktop = keys.desktopOf(keys.Window.window)
            if (desktop)
                desktop.chooseClipById(id)
            else
                keys.appState.copy(id, false)
        }
    }
    Shortcut {
        enabled: keys.enabled
        sequences: ["Shift+Return", "Shift+Enter"]
        onActivated: {
            const id = keys.currentClipId
            if (id !== "")
                keys.appState.copy(id, true)
        }
    }
    Shortcut {
        // Delete edits text while the search field has the focus.
        enabled: keys.enabled && !(keys.searchField !== null && keys.searchField.activeFocus)
        sequences: [StandardKey.Delete]
        onActivated: {
            const id = keys.currentClipId
            if (id === "")
                return
            if (keys.isFavoriteMode)
                keys.appState.removeFavorite(id)
            else
                keys.appState.deleteClip(id)
        }
    }
    Shortcut {
        enabled: keys.enabled && keys.searchField !== null
        sequence: "Escape"
        onActivated: {
            keys.searchField.text = ""
            keys.searchField.focus = false
        }
    }
}

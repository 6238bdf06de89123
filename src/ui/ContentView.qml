import QtQuick
import Tessik.Ui

// The window's root view: the tablet layout at a width of 700 or more
// ("regular"), the phone layout below ("compact"), rebuilt when the width
// crosses 700; the toast over both; and the reaction to the window becoming
// active (not run for the first activation state).
Item {
    id: root
    required property WindowController appState
    readonly property string horizontalSizeClass: width >= Theme.compactBreakpoint ? "regular" : "compact"
    readonly property bool isRegular: horizontalSizeClass === "regular"

    Loader {
        id: layout
        anchors.fill: parent
        sourceComponent: root.isRegular ? tabletLayout : phoneLayout
    }
    Component {
        id: tabletLayout
        IPadContentView { appState: root.appState }
    }
    Component {
        id: phoneLayout
        IPhoneRootView { appState: root.appState }
    }

    ToastOverlay {
        anchors.fill: parent
        message: root.appState.toastMessage
        bottomOffset: root.isRegular ? 24 : 56
    }

    // Scene phase: active when the window is the active window.
    property bool sceneActive: Window.active
    property bool sceneSeen: false
    onSceneActiveChanged: {
        if (!sceneSeen) {
            sceneSeen = true
            if (sceneActive)
                return
        }
        if (sceneActive)
            root.appState.sceneBecameActive()
    }
    Component.onCompleted: sceneSeen = Window.active
}

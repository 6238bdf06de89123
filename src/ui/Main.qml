import QtQuick
import QtQuick.Controls
import Tessik.Ui

// The application's one window, titled "tessik".
ApplicationWindow {
    id: window
    required property WindowController controller
    // The desktop side (tray, paste into the previous window, start at
    // login), set by the application; null when there is none.
    property QtObject desktop: null

    title: "tessik"
    width: 980
    height: 680
    minimumWidth: 340
    minimumHeight: 420
    visible: false
    color: Theme.systemBackground
    font.family: Theme.fontFamily

    ContentView {
        anchors.fill: parent
        appState: window.controller
    }
}

pragma Singleton
import QtQuick

// Colours, fonts and layout constants of every screen: the platform's
// light-mode system colours, its text styles (points are logical pixels) and
// the card and grid sizes of the tablet browser.
QtObject {
    readonly property string fontFamily: "Noto Sans CJK SC"

    // System colours
    readonly property color systemOrange: "#FF9500"
    readonly property color systemGreen: "#34C759"
    readonly property color systemBlue: "#007AFF"
    readonly property color systemPurple: "#AF52DE"
    readonly property color systemRed: "#FF3B30"
    readonly property color accent: systemBlue
    readonly property color label: "#000000"
    readonly property color secondaryLabel: Qt.rgba(60 / 255, 60 / 255, 67 / 255, 0.6)
    readonly property color tertiaryLabel: Qt.rgba(60 / 255, 60 / 255, 67 / 255, 0.3)
    readonly property color separator: Qt.rgba(60 / 255, 60 / 255, 67 / 255, 0.2)
    readonly property color systemBackground: "#FFFFFF"
    readonly property color secondarySystemBackground: "#F2F2F7"
    readonly property color groupedBackground: "#F2F2F7"
    readonly property color fill: Qt.rgba(120 / 255, 120 / 255, 128 / 255, 0.12)
    readonly property color pressedFill: Qt.rgba(0, 0, 0, 0.06)
    readonly property color barBackground: Qt.rgba(249 / 255, 249 / 255, 249 / 255, 0.94)
    readonly property color sidebarBackground: "#F2F2F7"
    readonly property color selectionFill: Qt.rgba(0, 122 / 255, 1, 0.12)
    // The same fills blended onto white, for rows that must stay opaque.
    readonly property color rowPressedFill: Qt.tint(systemBackground, pressedFill)
    readonly property color rowSelectedFill: Qt.tint(systemBackground, selectionFill)
    readonly property color rowHoverFill: Qt.tint(systemBackground, Qt.rgba(0, 0, 0, 0.03))

    // The rename sheet's tint.
    readonly property color categoryAccent: Qt.rgba(0.95, 0.55, 0.15, 1.0)

    // Text styles
    readonly property int largeTitle: 34
    readonly property int title2: 22
    readonly property int title3: 20
    readonly property int headline: 17
    readonly property int body: 17
    readonly property int callout: 16
    readonly property int subheadline: 15
    readonly property int footnote: 13
    readonly property int caption: 12
    readonly property int caption2: 11

    // Tablet cards and grid
    readonly property int cardWidth: 152
    readonly property int cardHeight: 108
    readonly property int cardHeaderHeight: 30
    readonly property int cardHeaderLeadingPadding: 9
    readonly property int cardHeaderTopPadding: 5
    readonly property int cardCornerRadius: 11
    readonly property int gridSpacing: 12
    readonly property color cardBodyBackground: Qt.rgba(1, 1, 1, 0.97)

    // Layout
    readonly property int compactBreakpoint: 700
    // The tablet's columns. Below the width all of them need at their ideal
    // (sidebar, list column at 420, detail at 300, two separators) the
    // sidebar shows symbols only; the list column then gives way down to
    // 340 so that the detail keeps 300.
    readonly property int sidebarWidth: 220
    readonly property int compactSidebarWidth: 56
    readonly property int listColumnMinimumWidth: 340
    readonly property int listColumnIdealWidth: 420
    readonly property int listColumnMaximumWidth: 560
    readonly property int detailMinimumWidth: 300
    readonly property int fullSidebarMinimumWindowWidth: sidebarWidth + listColumnIdealWidth + detailMinimumWidth + 2
    readonly property int padding: 16
    readonly property int navigationBarHeight: 52
    readonly property int tabBarHeight: 50
}

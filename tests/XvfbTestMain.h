#pragma once

#include "XvfbServer.h"

#include <QTest>

// The main() of a test program with a private X server: starts one, names it
// in DISPLAY (QT_QPA_PLATFORM "xcb"; "offscreen" when Xvfb cannot start, and
// `current` stays null so the tests that need it skip), runs `Test` inside
// application `App`, and stops the server after the application has closed
// its connection.
template <class App, class Test>
int runWithPrivateXvfb(int argc, char* argv[], XvfbServer*& current) {
    XvfbServer server;
    if (server.start()) {
        current = &server;
        qputenv("DISPLAY", server.display().toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int result = 0;
    {
        App app(argc, argv);
        Test test;
        result = QTest::qExec(&test, argc, argv);
    }
    server.stop();
    current = nullptr;
    return result;
}

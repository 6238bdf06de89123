#pragma once

#include <QObject>

// Pulls between devices: every clip arrives whatever cuts the replies, and
// replies that are not read cost the serving device little. Declared apart
// from the test bodies, whose literals confuse moc.
class TestSyncPulls : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void pullMarkFollowsTheClipsReceived();
    void clipTooLargeForAFrameIsSkipped();
    void devicesConvergeWhateverTheReplyLimit_data();
    void devicesConvergeWhateverTheReplyLimit();
    void pullContinuesPastClipsOfOneTime();
    void unreadPullRepliesStayWithinTheBudget();
};

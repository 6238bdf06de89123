#pragma once

#include <QObject>

// What a hostile or broken device on the network must not be able to do to
// the sync engine: declared apart from the test bodies, whose literals
// confuse moc.
class TestSyncHardening : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void pairedDeviceIsReachedByItsExactNameOnly_data();
    void pairedDeviceIsReachedByItsExactNameOnly();
    void pipelinedRequestsWaitInTheSocket();
    void largeFramesWaitForRoomAndHealthStaysFast();
    void floodOfDeepFramesDoesNotStallTheEngine();
    void requestMustCompleteInTime_data();
    void requestMustCompleteInTime();
    void newcomerDisplacesTheSilentLongest();
    void arrivingClipNeverChangesExistingFiles_data();
    void arrivingClipNeverChangesExistingFiles();
    void newClipNamedLikeALocalFileLeavesItAlone_data();
    void newClipNamedLikeALocalFileLeavesItAlone();
    void arrivingClipsCannotDecidePruning_data();
    void arrivingClipsCannotDecidePruning();
    void prunedArrivalsTakeTheirFiles();
    void badPeerFileLosesNoPairing_data();
    void badPeerFileLosesNoPairing();
};

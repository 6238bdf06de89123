/*
 * Declares the QtTest class for the sync message tests; QtTest runs each private slot as a test
 * function, in the order they are declared.
 */
#pragma once

#include <QObject>

// Declared apart from the test bodies: their JSON literals confuse moc.
class TestSyncMessages : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest pairs each slot ending in _data with the slot of the same name without that suffix,
    // so renaming only one of the pair leaves the test without its rows.
    void goldenTexts_data();
    void goldenTexts();
    void everyCaseRoundTrips_data();
    void everyCaseRoundTrips();
    void readableOddities();
    void unreadableDocuments_data();
    void unreadableDocuments();
    void pairedDeviceRecords();
    void constantsAndErrors();
    void payloadCarriesAttachmentBytes();
    void hostileAttachmentNames_data();
    void hostileAttachmentNames();
    void arrivalsTakeFreeNames_data();
    void arrivalsTakeFreeNames();
    void snapshotsAreShownWithoutRewriting();
    void symlinksOutOfTheFolderAreNotFollowed();
    void snapshotBlobForm();
    void snapshotTimesKeepTheirFraction();
    void attachmentBytesBesideTheTree_data();
    void attachmentBytesBesideTheTree();
    void jsonValueBound_data();
    void jsonValueBound();
    void messageReaderAppliesTheBound();
};

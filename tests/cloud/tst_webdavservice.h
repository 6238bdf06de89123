#pragma once

#include "TestEnvironment.h"
#include "WebDavTestServer.h"
#include "cloud/WebDavCloudRecordService.h"

#include <QObject>

#include <memory>

// The WebDAV record service against real servers on loopback (Apache
// httpd with mod_dav, lighttpd with mod_webdav). Declared apart from the
// bodies, whose literals moc trips over.
class TestWebDavService : public QObject {
    Q_OBJECT

public:
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<WebDavTestServer> m_apache;
    std::unique_ptr<WebDavTestServer> m_lighttpd;

    WebDavTestServer* server(const QString& kind);

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void servers_data();
    void recordsRoundTripAsSharedFiles_data() { servers_data(); }
    void recordsRoundTripAsSharedFiles();
    void unchangedRecordsAreNotDownloadedAgain_data() { servers_data(); }
    void unchangedRecordsAreNotDownloadedAgain();
    void savesNeverOverwriteUnseenChanges_data() { servers_data(); }
    void savesNeverOverwriteUnseenChanges();
    void deletesCountMissingRecordsAsDone_data() { servers_data(); }
    void deletesCountMissingRecordsAsDone();
    void aRefusedPasswordStopsAtTheFirstAnswer_data() { servers_data(); }
    void aRefusedPasswordStopsAtTheFirstAnswer();
    void checkAccount_data() { servers_data(); }
    void checkAccount();
    void withoutAnAccount();
    void theCacheSurvivesTheProcessAndIsPrivate();
};

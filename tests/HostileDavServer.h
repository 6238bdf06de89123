#pragma once

// The WebDAV server of tests/fixtures/webdav/hostile_dav.py on a free
// loopback port, serving a temporary folder, well-behaved or in one of its
// hostile modes. Stopped by its PID when the object goes.
#include "cloud/CloudRecord.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#ifndef TESSIK_FIXTURES_DIR
#error "TESSIK_FIXTURES_DIR names tests/fixtures"
#endif

class HostileDavServer {
public:
    HostileDavServer() = default;
    ~HostileDavServer() { stop(); }
    HostileDavServer(const HostileDavServer&) = delete;
    HostileDavServer& operator=(const HostileDavServer&) = delete;

    bool start(const QString& mode, const QStringList& options = {}) {
        stop();
        QStringList arguments{QStringLiteral(TESSIK_FIXTURES_DIR "/webdav/hostile_dav.py"), m_dir.path()};
        if (!mode.isEmpty()) {
            arguments << QStringLiteral("--mode") << mode;
        }
        m_process.setProgram(QStringLiteral("python3"));
        m_process.setArguments(arguments + options);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
        if (!m_process.waitForStarted(5000)) {
            return false;
        }
        while (!m_process.canReadLine() && m_process.waitForReadyRead(5000)) {
        }
        bool ok = false;
        m_port = m_process.readLine().trimmed().toInt(&ok);
        return ok && m_port > 0;
    }

    void stop() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();  // SIGKILL to the PID it started
            m_process.waitForFinished(5000);
        }
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/dav/").arg(m_port)); }

    // A record file as another installation would have written it.
    void seed(const QString& zone, const tessik::CloudRecord& record) {
        const QString folder = m_dir.path() + QStringLiteral("/tessik/") + zone + QLatin1Char('/') + record.recordType;
        QDir().mkpath(folder);
        QFile file(folder + QLatin1Char('/') + record.recordName + QStringLiteral(".json"));
        file.open(QIODevice::WriteOnly);
        file.write(record.toFileData());
    }

    QString root() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

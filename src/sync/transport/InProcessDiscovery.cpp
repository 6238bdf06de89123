/*
 * Simulates service discovery inside one process. A single registry, guarded by a mutex, holds the
 * advertised services and the browsers under ids taken from one counter. Each time a service is
 * added or removed, the full current list is posted to every browser, and a new browser gets the
 * list at once. Each handle's destructor takes its entry out of the registry.
 */
#include "InProcessDiscovery.h"

#include <QMutex>

#include <map>

namespace tessik::net {

namespace {

// The services and browsers of the whole process.
class Registry {
public:
    // A function-local static is built once, even when the first calls come from several threads
    // at the same time.
    static Registry& instance() {
        static Registry registry;
        return registry;
    }

    int addService(const BrowseResult& service) {
        QMutexLocker lock(&m_mutex);
        // Services and browsers share one counter, so ids start at 1 and never repeat within the
        // process.
        const int id = ++m_next;
        m_services.emplace(id, service);
        // Posting while the lock is held keeps each browser's snapshots in the order the changes
        // happened.
        notifyAll();
        return id;
    }

    void removeService(int id) {
        QMutexLocker lock(&m_mutex);
        // Erasing an id that is not present changes nothing, but browsers are still notified.
        m_services.erase(id);
        notifyAll();
    }

    int addBrowser(QObject* context, Discovery::ResultsHandler handler,
                   const std::function<void(QObject*, std::function<void()>)>& post) {
        QMutexLocker lock(&m_mutex);
        const int id = ++m_next;
        m_browsers.emplace(id, Browser{context, std::move(handler), post});
        // A new browser gets the current set straight away, even when it is empty.
        notify(m_browsers.at(id));
        return id;
    }

    void removeBrowser(int id) {
        QMutexLocker lock(&m_mutex);
        // Removing a browser posts nothing, and snapshots that were already posted to it are not
        // recalled.
        m_browsers.erase(id);
    }

private:
    struct Browser {
        QObject* context;
        Discovery::ResultsHandler handler;
        std::function<void(QObject*, std::function<void()>)> post;
    };

    // The std::map is walked in id order, so services are listed in the order they were added. The
    // handler and the list are copied into the posted work, so it runs without touching the
    // registry.
    void notify(const Browser& browser) {
        QList<BrowseResult> results;
        for (const auto& [id, service] : m_services) {
            results.append(service);
        }
        browser.post(browser.context, [handler = browser.handler, results] { handler(results); });
    }

    void notifyAll() {
        for (const auto& [id, browser] : m_browsers) {
            notify(browser);
        }
    }

    QMutex m_mutex;
    int m_next = 0;
    std::map<int, BrowseResult> m_services;
    std::map<int, Browser> m_browsers;
};

class Handle : public DiscoveryHandle {
public:
    explicit Handle(std::function<void()> release) : m_release(std::move(release)) {}
    ~Handle() override { m_release(); }

private:
    std::function<void()> m_release;
};

} // namespace

std::unique_ptr<DiscoveryHandle> InProcessDiscovery::advertise(const QString& name, quint16 port,
                                                               QObject* context, FailureHandler onFailed) {
    return advertiseWithText(name, port, {}, context, std::move(onFailed));
}

std::unique_ptr<DiscoveryHandle> InProcessDiscovery::advertiseWithText(const QString& name, quint16 port,
                                                                       const QStringList& txt, QObject*,
                                                                       FailureHandler) {
    const QString host = QStringLiteral("127.0.0.1");
    const int id = Registry::instance().addService(
        {name, QStringLiteral("%1@%2:%3").arg(name, host).arg(port), host, port,
         txt.contains(QLatin1String(tlsText))});
    return std::make_unique<Handle>([id] { Registry::instance().removeService(id); });
}

std::unique_ptr<DiscoveryHandle> InProcessDiscovery::browse(QObject* context,
                                                            ResultsHandler onResults,
                                                            FailureHandler) {
    const int id = Registry::instance().addBrowser(context, std::move(onResults), &Discovery::post);
    return std::make_unique<Handle>([id] { Registry::instance().removeBrowser(id); });
}

} // namespace tessik::net

/*
 * Advertises and browses the sync service over DNS-SD through the Avahi daemon. Session owns one
 * threaded poll and one client; open() creates them and starts the poll thread, after which
 * Avahi's client-state callback drives the subclass through running(), hostNameChanging() and
 * fail(). Advertisement keeps one entry group holding the service and republishes it under a new
 * name on collisions or host name changes. Browse keeps one service browser, resolves each
 * announced service with bounded retries, and posts the deduplicated list. Results and failures
 * always leave the Avahi thread through the post function, addressed to the context.
 */
#include "AvahiDiscovery.h"

#include "sync/SyncConstants.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>
#include <avahi-common/timeval.h>

#include <map>
#include <tuple>

namespace tessik::net {

namespace {

// "_tessik._tcp" without anything else; Avahi wants the bare type.
QByteArray serviceType() {
    // Returned by value, so each caller's constData() points into a temporary that lives only
    // until the end of the call it is passed to.
    return SyncConstants::serviceType.toUtf8();
}

// An Avahi client on its own poll thread. Subclasses start their work when
// the client is running; every Avahi callback runs on the poll thread with
// the poll's lock held.
class Session : public DiscoveryHandle {
public:
    // Handlers are never called directly: every result and failure goes through post with the
    // context, off the Avahi thread.
    Session(QObject* context, Discovery::FailureHandler onFailed, void (*post)(QObject*, std::function<void()>))
        : m_context(context), m_post(post), m_onFailed(std::move(onFailed)) {}

    // The poll is stopped before the client and poll are freed, so no callback can run during the
    // teardown; when a subclass destructor already stopped it this does nothing.
    ~Session() override {
        stopPoll();
        if (m_client) {
            avahi_client_free(m_client);  // frees its groups, browsers and resolvers
        }
        if (m_poll) {
            avahi_threaded_poll_free(m_poll);
        }
    }

    // A failure here is reported through fail() and leaves the handle without a running client;
    // the poll thread is started only once the client exists.
    void open() {
        m_poll = avahi_threaded_poll_new();
        if (!m_poll) {
            fail(QString::fromUtf8(avahi_strerror(AVAHI_ERR_NO_MEMORY)));
            return;
        }
        int error = 0;
        m_client = avahi_client_new(avahi_threaded_poll_get(m_poll), AvahiClientFlags(0),
                                    &Session::clientChanged, this, &error);
        if (!m_client) {
            fail(QString::fromUtf8(avahi_strerror(error)));
            return;
        }
        avahi_threaded_poll_start(m_poll);
    }

protected:
    // The daemon's host records are established (again); called on the
    // Avahi thread, also after every host name change.
    virtual void running(AvahiClient* client) = 0;

    // The daemon is about to take another host name (a rename, or another
    // machine on the network claims ours); running() follows once it has.
    virtual void hostNameChanging() {}

    const AvahiPoll* pollApi() const { return avahi_threaded_poll_get(m_poll); }
    AvahiClient* client() const { return m_client; }

    // Subclasses call this first in their destructor: no callback may run
    // once their members are being destroyed. Idempotent.
    void stopPoll() {
        // m_stopped lets the subclass destructor and this base destructor both call this without
        // stopping the poll twice.
        if (m_poll && !m_stopped) {
            avahi_threaded_poll_stop(m_poll);
            m_stopped = true;
        }
    }

    void fail(const QString& error) {
        if (m_onFailed) {
            // The handler and the error text are copied into the posted closure, which does not
            // refer to this Session.
            m_post(m_context, [handler = m_onFailed, error] { handler(error); });
        }
    }

    QString clientError(AvahiClient* client) {
        return QString::fromUtf8(avahi_strerror(avahi_client_errno(client)));
    }

    QObject* m_context;
    void (*m_post)(QObject*, std::function<void()>);

private:
    static void clientChanged(AvahiClient* client, AvahiClientState state, void* self) {
        auto* session = static_cast<Session*>(self);
        switch (state) {
        // RUNNING comes again after each host name change, so both running() overrides check
        // whether their group or browser already exists.
        case AVAHI_CLIENT_S_RUNNING:
            session->running(client);
            break;
        case AVAHI_CLIENT_S_COLLISION:
        case AVAHI_CLIENT_S_REGISTERING:
            session->hostNameChanging();
            break;
        case AVAHI_CLIENT_FAILURE:
            session->fail(session->clientError(client));
            break;
        // Still waiting for the daemon: nothing to do until RUNNING or FAILURE.
        case AVAHI_CLIENT_CONNECTING:
            break;
        }
    }

    Discovery::FailureHandler m_onFailed;
    AvahiThreadedPoll* m_poll = nullptr;
    AvahiClient* m_client = nullptr;
    bool m_stopped = false;
};

class Advertisement : public Session {
public:
    Advertisement(const QString& name, quint16 port, const QStringList& txt, QObject* context,
                  Discovery::FailureHandler onFailed, void (*post)(QObject*, std::function<void()>))
        : Session(context, std::move(onFailed), post), m_name(name.toUtf8()), m_port(port) {
        // The TXT entries are built once into an Avahi string list that this object owns and
        // reuses for every publish, and frees in its destructor.
        for (const QString& text : txt) {
            m_txt = avahi_string_list_add(m_txt, text.toUtf8().constData());
        }
    }

    ~Advertisement() override {
        // The poll stops before the list is freed, so no groupChanged or addService can still be
        // using it.
        stopPoll();
        avahi_string_list_free(m_txt);
    }

private:
    // Records published under the old host name would point peers at a name
    // that no longer resolves: withdraw them and publish again in running().
    void hostNameChanging() override {
        if (m_group) {
            avahi_entry_group_reset(m_group);
        }
    }

    // The group is created once; after hostNameChanging() resets it, it is empty and the service
    // is added again, while a RUNNING with a populated group adds nothing.
    void running(AvahiClient* client) override {
        if (!m_group) {
            m_group = avahi_entry_group_new(client, &Advertisement::groupChanged, this);
            if (!m_group) {
                fail(clientError(client));
                return;
            }
        }
        if (avahi_entry_group_is_empty(m_group)) {
            addService(client);
        }
    }

    void addService(AvahiClient* client) {
        const int rc = avahi_entry_group_add_service_strlst(m_group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                     AvahiPublishFlags(0), m_name.constData(),
                                                     serviceType().constData(), nullptr, nullptr,
                                                     m_port, m_txt);
        // A name already taken is renamed and the add tried again before anything is committed.
        if (rc == AVAHI_ERR_COLLISION) {
            rename();
            addService(client);
            return;
        }
        if (rc < 0 || avahi_entry_group_commit(m_group) < 0) {
            // An add error carries its own code in rc; when only the commit failed, the code comes
            // from the client.
            fail(QString::fromUtf8(avahi_strerror(rc < 0 ? rc : avahi_client_errno(client))));
        }
    }

    // Another device already uses the name: take Avahi's next one ("name #2").
    void rename() {
        // Avahi allocates the alternative name; it is copied into m_name and released with
        // avahi_free.
        char* alternative = avahi_alternative_service_name(m_name.constData());
        m_name = QByteArray(alternative);
        avahi_free(alternative);
    }

    static void groupChanged(AvahiEntryGroup* group, AvahiEntryGroupState state, void* self) {
        auto* advertisement = static_cast<Advertisement*>(self);
        AvahiClient* client = avahi_entry_group_get_client(group);
        // A collision after the commit (another device took the name meanwhile): rename, empty the
        // group and publish again under the new name.
        if (state == AVAHI_ENTRY_GROUP_COLLISION) {
            advertisement->rename();
            avahi_entry_group_reset(group);
            advertisement->addService(client);
        } else if (state == AVAHI_ENTRY_GROUP_FAILURE) {
            advertisement->fail(advertisement->clientError(client));
        }
    }

    QByteArray m_name;
    quint16 m_port;
    AvahiStringList* m_txt = nullptr;
    AvahiEntryGroup* m_group = nullptr;
};

class Browse : public Session {
public:
    Browse(QObject* context, Discovery::ResultsHandler onResults,
           Discovery::FailureHandler onFailed, void (*post)(QObject*, std::function<void()>))
        : Session(context, std::move(onFailed), post), m_onResults(std::move(onResults)) {}

    ~Browse() override { stopPoll(); }

private:
    using Key = std::tuple<AvahiIfIndex, AvahiProtocol, QByteArray>;

    // Any device on the network can announce services; past this many at
    // once the rest are not resolved, so a flood costs bounded work.
    static constexpr std::size_t maxServices = 256;
    // A resolve that fails (no answer within Avahi's timeout: a lost packet,
    // or the other device is just taking a new host name) is tried again
    // after 2, 4, 8 and 16 seconds, then not until the service is announced
    // anew.
    static constexpr int maxRetries = 4;

    // One browsed service, from its announcement until its removal. Nodes of
    // the map stay put, so Avahi callbacks may point at them.
    struct Service {
        Browse* owner = nullptr;
        Key key;
        QByteArray type;
        QByteArray domain;
        AvahiServiceResolver* resolver = nullptr;
        AvahiTimeout* retry = nullptr;
        int failures = 0;
    };

    void running(AvahiClient* client) override {
        // The browser is made on the first RUNNING only and kept across host name changes.
        if (m_browser) {
            return;
        }
        // Only the "local" domain and IPv4 are browsed.
        m_browser = avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET,
                                              serviceType().constData(), "local",
                                              AvahiLookupFlags(0), &Browse::browsed, this);
        if (!m_browser) {
            fail(clientError(client));
        }
    }

    static void browsed(AvahiServiceBrowser* browser, AvahiIfIndex interface,
                        AvahiProtocol protocol, AvahiBrowserEvent event, const char* name,
                        const char* type, const char* domain, AvahiLookupResultFlags, void* self) {
        auto* browse = static_cast<Browse*>(self);
        AvahiClient* client = avahi_service_browser_get_client(browser);
        switch (event) {
        case AVAHI_BROWSER_NEW:
            // The key holds interface, protocol and name, so the same service seen on two
            // interfaces is tracked as two entries.
            browse->added(client, Key{interface, protocol, QByteArray(name)}, type, domain);
            break;
        case AVAHI_BROWSER_REMOVE:
            browse->removed(Key{interface, protocol, QByteArray(name)});
            break;
        case AVAHI_BROWSER_FAILURE:
            browse->fail(browse->clientError(client));
            break;
        case AVAHI_BROWSER_ALL_FOR_NOW:
        case AVAHI_BROWSER_CACHE_EXHAUSTED:
            break;
        }
    }

    void added(AvahiClient* client, const Key& key, const char* type, const char* domain) {
        // A repeated NEW is ignored; once maxServices entries exist, new services are not tracked
        // at all, so their later REMOVE finds nothing.
        if (m_services.count(key) || m_services.size() >= maxServices) {
            return;
        }
        // std::map nodes keep their address when other entries come and go, so &service handed to
        // Avahi as userdata stays valid until removed() erases it.
        Service& service = m_services[key];
        service.owner = this;
        service.key = key;
        service.type = type;
        service.domain = domain;
        resolve(client, service);
    }

    void removed(const Key& key) {
        const auto it = m_services.find(key);
        if (it != m_services.end()) {
            // A resolve still under way must not report the service after
            // it has gone.
            if (it->second.resolver) {
                avahi_service_resolver_free(it->second.resolver);
            }
            if (it->second.retry) {
                pollApi()->timeout_free(it->second.retry);
            }
            m_services.erase(it);
        }
        // Only a service that had resolved is in m_found; the list is posted again only when it
        // changed.
        if (m_found.erase(key)) {
            report();
        }
    }

    void resolve(AvahiClient* client, Service& service) {
        const auto& [interface, protocol, name] = service.key;
        service.resolver = avahi_service_resolver_new(
            client, interface, protocol, name.constData(), service.type.constData(),
            service.domain.constData(), AVAHI_PROTO_INET, AvahiLookupFlags(0), &Browse::resolved,
            &service);
        // Failing to even create a resolver counts as a failed resolve and is retried the same
        // way.
        if (!service.resolver) {
            retryLater(service);
        }
    }

    void retryLater(Service& service) {
        // failures counts failed resolves since the last success; the fifth one schedules nothing,
        // so the service waits for a new announcement.
        if (++service.failures > maxRetries) {
            return;
        }
        timeval due;
        // The delay doubles with each failure: 1000 << 1 is 2000 ms, then 4000, 8000 and 16000 ms
        // for the fourth.
        avahi_elapse_time(&due, 1000u << service.failures, 0);
        // After the first failure the same timer is re-armed instead of creating another.
        if (service.retry) {
            pollApi()->timeout_update(service.retry, &due);
        } else {
            service.retry = pollApi()->timeout_new(pollApi(), &due, &Browse::retryDue, &service);
        }
    }

    static void retryDue(AvahiTimeout*, void* userdata) {
        auto* service = static_cast<Service*>(userdata);
        // Runs on the poll thread; a new resolve reports back through resolved() as before.
        service->owner->resolve(service->owner->client(), *service);
    }

    static void resolved(AvahiServiceResolver* resolver, AvahiIfIndex, AvahiProtocol,
                         AvahiResolverEvent event, const char* name, const char* type,
                         const char* domain, const char*, const AvahiAddress* address,
                         uint16_t port, AvahiStringList* txt, AvahiLookupResultFlags,
                         void* userdata) {
        auto* service = static_cast<Service*>(userdata);
        Browse* browse = service->owner;
        // The resolver is freed on every outcome and the pointer cleared, so removed() never frees
        // it a second time and each service has at most one resolver.
        avahi_service_resolver_free(resolver);
        service->resolver = nullptr;
        // A timeout or a missing address goes through the same backoff as a failed start.
        if (event != AVAHI_RESOLVER_FOUND || !address) {
            browse->retryLater(*service);
            return;
        }
        // A success resets the count, so a later failure starts again at 2 seconds.
        service->failures = 0;
        char text[AVAHI_ADDRESS_STR_MAX];
        avahi_address_snprint(text, sizeof text, address);
        const QString serviceName = QString::fromUtf8(name);
        // The result replaces any earlier one for this key; tls is true when the TXT record has an
        // entry with that key.
        browse->m_found[service->key] = BrowseResult{
            serviceName,
            QStringLiteral("%1.%2.%3").arg(serviceName, QString::fromUtf8(type),
                                           QString::fromUtf8(domain)),
            QString::fromUtf8(text), port,
            avahi_string_list_find(txt, "tls") != nullptr};
        browse->report();
    }

    // The same service seen on several interfaces is one result.
    void report() {
        // The whole list is rebuilt on each change. Entries with the same name, type and domain
        // collapse into one, and map order by interface, protocol and name decides whose address
        // and port are kept.
        QList<BrowseResult> results;
        for (const auto& entry : m_found) {
            const BrowseResult& result = entry.second;
            const bool seen = std::any_of(results.begin(), results.end(), [&](const BrowseResult& r) {
                return r.endpointDescription == result.endpointDescription;
            });
            if (!seen) {
                results.append(result);
            }
        }
        // The list and handler are copied into the closure, so the posted call does not depend on
        // this Browse.
        m_post(m_context, [handler = m_onResults, results] { handler(results); });
    }

    Discovery::ResultsHandler m_onResults;
    AvahiServiceBrowser* m_browser = nullptr;
    std::map<Key, Service> m_services;
    std::map<Key, BrowseResult> m_found;
};

} // namespace

std::unique_ptr<DiscoveryHandle> AvahiDiscovery::advertise(const QString& name, quint16 port,
                                                           QObject* context,
                                                           FailureHandler onFailed) {
    // The same as advertiseWithText with an empty TXT list.
    return advertiseWithText(name, port, {}, context, std::move(onFailed));
}

std::unique_ptr<DiscoveryHandle> AvahiDiscovery::advertiseWithText(const QString& name, quint16 port,
                                                                   const QStringList& txt, QObject* context,
                                                                   FailureHandler onFailed) {
    auto advertisement =
        std::make_unique<Advertisement>(name, port, txt, context, std::move(onFailed), &Discovery::post);
    // The handle is returned even when open() failed, the failure then arriving through onFailed;
    // destroying the handle stops and frees its Avahi client.
    advertisement->open();
    return advertisement;
}

std::unique_ptr<DiscoveryHandle> AvahiDiscovery::browse(QObject* context, ResultsHandler onResults,
                                                        FailureHandler onFailed) {
    auto browse = std::make_unique<Browse>(context, std::move(onResults), std::move(onFailed),
                                           &Discovery::post);
    // Results arrive through onResults each time the resolved set changes, for as long as the
    // handle lives.
    browse->open();
    return browse;
}

} // namespace tessik::net

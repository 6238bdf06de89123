/*
 * Discovery over a fixed peer list: advertising does nothing, and browsing posts the stored peers
 * once to the context. parsePeer turns "name@host:port" text into a browse result, keeping the
 * whole text as its second field.
 */
#include "StaticDiscovery.h"

namespace tessik::net {

std::optional<BrowseResult> StaticDiscovery::parsePeer(const QString& text) {
    const qsizetype at = text.lastIndexOf(QLatin1Char('@'));
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    // Both searches take the last sign. Text with no '@', an empty name, or no ':' after a
    // non-empty host is rejected; "a@:5" fails because the colon sits right after '@'.
    if (at <= 0 || colon <= at + 1) {
        return std::nullopt;
    }
    QString host = text.mid(at + 1, colon - at - 1);
    // "desk@[::1]:5000" gives host "::1", port 5000 and name "desk".
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) {
        host = host.mid(1, host.size() - 2);
    }
    bool ok = false;
    const uint port = text.mid(colon + 1).toUInt(&ok);
    if (!ok || port == 0 || port > 65535 || host.isEmpty()) {
        return std::nullopt;
    }
    const QString name = text.left(at);
    return BrowseResult{name, text, host, static_cast<quint16>(port), std::nullopt};
}

std::unique_ptr<DiscoveryHandle> StaticDiscovery::advertise(const QString&, quint16, QObject*,
                                                            FailureHandler) {
    return std::make_unique<DiscoveryHandle>();
}

std::unique_ptr<DiscoveryHandle> StaticDiscovery::browse(QObject* context,
                                                         ResultsHandler onResults,
                                                         FailureHandler) {
    // The peer list is copied into the lambda, so the set delivered is the one at browse time; the
    // returned handle carries no state.
    post(context, [onResults = std::move(onResults), peers = m_peers] { onResults(peers); });
    return std::make_unique<DiscoveryHandle>();
}

} // namespace tessik::net

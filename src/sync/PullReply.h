#pragma once

#include "capture/ClipItem.h"
#include "sync/PullCursor.h"
#include "sync/ReplyStream.h"

#include <QFile>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace tessik {

class ClipStore;

// The whole frame of a pull reply ({"pullResponse":{"more":…,"clips":[…]}}
// behind its 4-byte length), planned first and then made piece by piece as
// the connection drains (a ReplyStream source).
//
// Planning reads the rows after the cursor a few at a time and measures each
// clip exactly: its item's JSON (made and dropped again) and the Base64 size
// of its attachment files. Little is held between pieces: the item JSON of
// small clips up to 256 KiB per reply; every other clip is read again by id
// when its turn comes, and each file is read in chunks. A clip or file that no longer matches what was planned
// (deleted, or pinned in between) ends the reply (next() gives none), and
// the asking side pulls again.
//
// Runs on the sync engine's thread.
class PullReply : public ReplyStream::Source {
public:
    struct Limits {
        int maxClips = 500;
        qint64 maxBody = 0;  // the frame limit
    };
    // Whether a clip whose payload JSON is `payloadBytes` long goes at all
    // (a clip no frame can carry is left out, and the reply goes on after it).
    using Sendable = std::function<bool(const ClipItem&, qint64 payloadBytes)>;

    // Plans the reply to a pull from `from`: the clips after it, oldest
    // first (ties by id), as many as the limits allow. Throws the store's
    // errors.
    static std::unique_ptr<PullReply> plan(ClipStore& store, const QString& attachmentsFolder,
                                           const PullCursor& from, const Limits& limits,
                                           const Sendable& sendable);

    int clipCount() const { return m_clipCount; }
    bool more() const { return m_more; }
    // The whole frame: the length prefix and the body.
    qint64 frameSize() const { return m_frameSize; }

    bool atEnd() const override;
    qint64 nextSize() const override;
    std::optional<QByteArray> next() override;

private:
    struct Segment {
        enum class Kind { text, item, file } kind = Kind::text;
        QByteArray text;  // text; item: its JSON when kept from planning
        QUuid id;         // item: the clip, read again when its turn comes
        QString path;     // file: where it is read from
        qint64 size = 0;  // item: its JSON; file: its raw bytes
    };

    PullReply(ClipStore& store) : m_store(store) {}
    void addText(const QByteArray& text);

    ClipStore& m_store;
    QList<Segment> m_segments;
    int m_clipCount = 0;
    bool m_more = false;
    qint64 m_frameSize = 0;

    qsizetype m_at = 0;         // the segment being made
    qint64 m_fileOffset = 0;    // raw bytes of the current file already made
    std::unique_ptr<QFile> m_file;
};

} // namespace tessik

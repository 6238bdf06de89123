#pragma once

#include "clipboard/ClipboardContent.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace tessik {

// Bounds of one read from another program's clipboard offer.
namespace ClipboardLimits {
// The owner has this long to hand over all bytes of one type.
inline constexpr std::chrono::milliseconds readDeadline{3000};
// A type whose data grows past this is dropped (and logged) rather than held;
// all types of one offer together stay within it too.
inline constexpr qint64 maxReadBytes = 128LL * 1024 * 1024;
// A password manager's marker is a word; anything longer is not a marker.
inline constexpr qint64 maxMarkerBytes = 64;
// A program that asks for our data has this long to take all of it.
inline constexpr std::chrono::milliseconds writeDeadline{10000};
// Requests for our data served at once; more are refused (their pipe closed)
// so that a flood of requests cannot use up our descriptors.
inline constexpr int maxConcurrentWrites = 32;
} // namespace ClipboardLimits

// Which MIME types of an offer to read, and in which order, so that the
// capture can take the first kind present (files, GIF, PNG or JPEG, another
// image, text with RTF or HTML, a web address) without fetching the rest:
// a program that offers an image in twenty formats is asked for one.
//
// Content marked secret by a password manager ends the plan before anything
// else is read: the secret never enters this process.
//
// Feed it the result of each read with record(); next() names the type to
// read now, or nothing when the plan is done. Plain value; any thread.
class OfferReadPlan {
public:
    explicit OfferReadPlan(QStringList offered);

    // The next type to read, or nothing when the content read so far is
    // enough (or nothing else is offered that capture could use).
    std::optional<QString> next();
    // The bytes of the type next() returned; nothing when the read failed.
    void record(const QString& mimeType, const std::optional<QByteArray>& bytes);
    // The byte limit of the read of `mimeType`: its own limit, within what
    // the offer's earlier reads left of the total.
    qint64 limitFor(const QString& mimeType) const;

    const ClipboardContent& content() const { return m_content; }

private:
    enum class Step { Marker, Files, StillImages, OtherImage, Text, RichText, Html, Done };
    std::optional<QString> firstOffered(const QStringList& candidates) const;
    void advance(Step step) { m_step = step; }

    ClipboardContent m_content;
    qint64 m_bytesRead = 0;
    Step m_step = Step::Marker;
    QStringList m_stillImagesLeft;
};

} // namespace tessik

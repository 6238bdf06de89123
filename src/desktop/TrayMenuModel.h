#pragma once

#include "capture/ClipItem.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace tessik {

// What the tray menu shows, built from the history and the pause state so it
// can be checked without a tray: the ten newest clips (choosing one copies
// it), a separator, pause or resume recording, open the window, quit.
// Pure functions; no thread of its own.
namespace TrayMenuModel {

inline constexpr int kClipEntries = 10;
// A clip's line is cut to this many characters (then "…" follows).
inline constexpr int kTitleLength = 40;

enum class Action { CopyClip, Separator, TogglePause, OpenWindow, Quit, NoClips };

struct Entry {
    Action action;
    QString text;
    std::optional<QUuid> clipId;  // for CopyClip

    bool operator==(const Entry&) const = default;
};

// The newest clips by time (pinned ones are not moved to the top: the tray
// is for what was just copied).
QList<Entry> build(const QList<ClipItem>& clips, bool isPaused);

// A clip's one-line title: its text with runs of white space folded to one
// space, cut to kTitleLength; a clip without text by its kind ("图片",
// "文件", ...).
QString titleFor(const ClipItem& clip);

} // namespace TrayMenuModel

} // namespace tessik

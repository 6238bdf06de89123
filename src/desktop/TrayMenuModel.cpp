/*
 * Builds the tray menu's entries as plain values: up to kClipEntries clip lines, newest first,
 * each titled from its text or else its kind, then a separator and the pause, window and quit
 * lines.
 */
#include "TrayMenuModel.h"

#include <QRegularExpression>

#include <algorithm>

namespace tessik::TrayMenuModel {

QString titleFor(const ClipItem& clip) {
    QString text = clip.plainText.value_or(QString());
    static const QRegularExpression space(QStringLiteral("\\s+"));
    // "  a\n\n\tb " becomes "a b": each run of white space turns into one space, then the ends are
    // trimmed.
    text = text.replace(space, QStringLiteral(" ")).trimmed();
    if (text.isEmpty()) {
        switch (clip.contentType) {
        case ContentType::image:
            return QStringLiteral("图片");
        case ContentType::file:
            return QStringLiteral("文件");
        case ContentType::richText:
            return QStringLiteral("富文本");
        case ContentType::url:
            return QStringLiteral("链接");
        case ContentType::plainText:
            return QStringLiteral("空文本");
        }
    }
    if (text.size() > kTitleLength) {
        // Never split a surrogate pair.
        int cut = kTitleLength;
        // With kTitleLength 40, a 41-character text keeps 40 characters plus "…", or 39 when
        // character 40 opens a surrogate pair. "&" is doubled afterwards, so the doubling never
        // counts against the limit.
        if (text.at(cut - 1).isHighSurrogate()) {
            --cut;
        }
        text = text.left(cut) + QStringLiteral("…");
    }
    // A menu takes "&" as a mnemonic marker.
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QList<Entry> build(const QList<ClipItem>& clips, bool isPaused) {
    QList<ClipItem> newest = clips;
    // The sort is stable, so clips with equal createdAt keep their input order.
    std::stable_sort(newest.begin(), newest.end(),
                     [](const ClipItem& a, const ClipItem& b) { return a.createdAt > b.createdAt; });
    QList<Entry> entries;
    for (const ClipItem& clip : newest.mid(0, kClipEntries)) {
        entries.append({Action::CopyClip, titleFor(clip), clip.id});
    }
    // An empty history yields one NoClips line, which TrayIcon shows disabled.
    if (entries.isEmpty()) {
        entries.append({Action::NoClips, QStringLiteral("暂无记录"), std::nullopt});
    }
    entries.append({Action::Separator, QString(), std::nullopt});
    entries.append({Action::TogglePause, isPaused ? QStringLiteral("继续记录") : QStringLiteral("暂停记录"),
                    std::nullopt});
    entries.append({Action::OpenWindow, QStringLiteral("打开窗口"), std::nullopt});
    entries.append({Action::Quit, QStringLiteral("退出"), std::nullopt});
    return entries;
}

} // namespace tessik::TrayMenuModel

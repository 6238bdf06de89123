/*
 * Builds a fixed, varied clip history for UI tests. populate draws gradient pictures and writes a
 * GIF and an HTML fragment into the attachments folder. It then builds each ClipItem with clip(),
 * appends them to a list in call order and inserts them into the ClipStore in that order. It
 * returns the same items reversed in Made. Every named clip's createdAt is set relative to the
 * caller's `now`, so relative times stay the same from run to run. Once the clips are stored, the
 * first six returned clips are filed as favourites when the store has at least two categories.
 */
#pragma once

// A history with every kind of clip (texts, rich text, pictures, a GIF, a
// missing picture, web addresses, file lists with and without extensions,
// pinned clips, a source application) and favourites in the default
// categories, written into a clip store. Shared by the screenshots, the
// window tests and the measurements.
#include "capture/ContentHasher.h"
#include "favorites/FavoriteStore.h"
#include "store/ClipStore.h"

#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QUuid>

#include <cmath>

namespace uifixture {

// Fills an opaque RGB32 image with a diagonal gradient from `from` at the top left to `to` at the
// bottom right. It then paints a translucent white disc and a darker translucent hill outline
// along the bottom edge.
inline QImage picture(int width, int height, QColor from, QColor to) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 90));
    // Both radii use the width, so the disc stays round. For 4000×2600 the centre is (2800, 910)
    // and the radius is 720.
    painter.drawEllipse(QPointF(width * 0.7, height * 0.35), width * 0.18, width * 0.18);
    painter.setBrush(QColor(0, 0, 0, 40));
    QPolygonF hills;
    hills << QPointF(0, height) << QPointF(width * 0.3, height * 0.55) << QPointF(width * 0.55, height * 0.8)
          << QPointF(width * 0.8, height * 0.5) << QPointF(width, height * 0.75) << QPointF(width, height);
    painter.drawPolygon(hills);
    return image;
}

struct Made {
    // Reverse of insertion order, not of createdAt; see the pinned clip below.
    QList<tessik::ClipItem> clips;  // newest first
};

// A clip without text hashes its own fresh id, so its hash is unique unless the caller overwrites
// contentHash, as the picture clips do. byteSize is the UTF-8 length of the text and 0 without
// text.
inline tessik::ClipItem clip(tessik::ContentType type, const std::optional<QString>& text, double createdAt) {
    tessik::ClipItem item;
    item.id = QUuid::createUuid();
    item.createdAt = createdAt;
    item.deviceId = QStringLiteral("FIXTURE-DEVICE");
    item.contentType = type;
    item.plainText = text;
    item.contentHash = tessik::ContentHasher::hash(text.value_or(item.id.toString()));
    item.byteSize = text ? text->toUtf8().size() : 0;
    return item;
}

// Writes the fixture history into `store`, its pictures into
// `attachments`. `extraTexts` more text clips go under it (for long lists).
inline Made populate(tessik::ClipStore& store, const QString& attachments, double now, int extraTexts = 0) {
    using tessik::ContentType;
    // mkpath creates missing parents. The save results are not checked.
    QDir().mkpath(attachments);
    const QDir dir(attachments);
    picture(4000, 2600, QColor(64, 156, 255), QColor(52, 199, 89)).save(dir.filePath(QStringLiteral("fixture-photo.png")));
    // 240×156 is 4000×2600 scaled by 0.06, with the same colours, so it reads as the photo's
    // thumbnail.
    picture(240, 156, QColor(64, 156, 255), QColor(52, 199, 89)).save(dir.filePath(QStringLiteral("fixture-photo-thumb.png")));
    // The explicit "PNG" format writes PNG data under a .jpg name, whatever the suffix says.
    picture(900, 1400, QColor(255, 149, 0), QColor(175, 82, 222)).save(dir.filePath(QStringLiteral("fixture-poster.jpg")), "PNG");
    {
        // The smallest GIF: one transparent pixel.
        static const unsigned char gif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00,
                                            0x00, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04, 0x01, 0x00,
                                            0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00,
                                            0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};
        QFile file(dir.filePath(QStringLiteral("fixture-anim.gif")));
        // The file is written only if it opens; a failure is silent.
        if (file.open(QIODevice::WriteOnly)) {
            file.write(reinterpret_cast<const char*>(gif), sizeof gif);
        }
    }
    {
        QFile rich(dir.filePath(QStringLiteral("fixture-rich.html")));
        if (rich.open(QIODevice::WriteOnly)) {
            rich.write("<p><b>季度总结</b>：收入增长 18%，用户留存提升。</p>");
        }
    }

    QList<tessik::ClipItem> oldestFirst;
    // Starts 3 days plus one minute per extra clip before `now`, and each pass adds 60 first. With
    // extraTexts = 2 the clips land at now−259260 and now−259200, all older than every named clip.
    double t = now - 86400.0 * 3 - 60.0 * extraTexts;
    for (int i = 0; i < extraTexts; ++i) {
        t += 60;
        oldestFirst << clip(ContentType::plainText,
                            QStringLiteral("剪贴板记录 %1：项目进度同步，第 %2 周的待办事项与会议纪要。").arg(i + 1).arg(i % 52 + 1), t);
    }
    // add overwrites createdAt, so the time given to clip() for these items has no effect. Items
    // are appended in call order.
    const auto add = [&](tessik::ClipItem item, double secondsAgo) {
        item.createdAt = now - secondsAgo;
        oldestFirst << item;
        return item;
    };

    add(clip(ContentType::plainText, QStringLiteral("ssh deploy@10.0.0.12 -p 2222"), 86400.0 * 2), 86400.0 * 2);
    {
        auto item = clip(ContentType::file, QStringLiteral("/usr/local/bin/deploy"), 0);
        add(item, 86400.0 * 1.5);
    }
    {
        auto item = clip(ContentType::image, std::nullopt, 0);
        // Names a file that is never written, for the missing-picture case. The fixed hash keeps
        // it stable across runs.
        item.imagePath = QStringLiteral("missing-picture.png");
        item.contentHash = tessik::ContentHasher::hash(QStringLiteral("missing"));
        item.byteSize = 48213;
        add(item, 86400.0);
    }
    {
        // Two newline-separated paths form one file clip that lists two files, one with an
        // upper-case extension.
        auto item = clip(ContentType::file, QStringLiteral("/home/lin/Documents/年度报告.PDF\n/home/lin/Documents/附录.docx"), 0);
        item.byteSize = 2'482'113;
        add(item, 3600.0 * 20);
    }
    {
        auto item = clip(ContentType::file, dir.filePath(QStringLiteral("fixture-poster.jpg")), 0);
        add(item, 3600.0 * 9);
    }
    add(clip(ContentType::plainText,
             QStringLiteral("def fibonacci(n):\n    a, b = 0, 1\n    for _ in range(n):\n        a, b = b, a + b\n    return a\n\nprint([fibonacci(i) for i in range(10)])"),
             0),
        3600.0 * 5);
    {
        auto item = clip(ContentType::file, QStringLiteral("/home/lin/src/tessik/scripts/build.sh"), 0);
        add(item, 3600.0 * 3);
    }
    {
        auto item = clip(ContentType::image, std::nullopt, 0);
        item.imagePath = QStringLiteral("fixture-anim.gif");
        item.contentHash = tessik::ContentHasher::hash(QStringLiteral("gif"));
        // 43 is sizeof gif, the number of bytes written to fixture-anim.gif.
        item.byteSize = 43;
        item.sourceAppName = QStringLiteral("浏览器");
        add(item, 3600.0 * 2);
    }
    {
        auto item = clip(ContentType::richText, QStringLiteral("季度总结：收入增长 18%，用户留存提升。"), 0);
        item.richTextPath = QStringLiteral("fixture-rich.html");
        add(item, 3000.0);
    }
    add(clip(ContentType::url, QStringLiteral("https://example.com/docs/getting-started?ref=clipboard"), 0), 1500.0);
    {
        auto item = clip(ContentType::image, std::nullopt, 0);
        item.imagePath = QStringLiteral("fixture-photo.png");
        item.thumbnailPath = QStringLiteral("fixture-photo-thumb.png");
        item.contentHash = tessik::ContentHasher::hash(QStringLiteral("photo"));
        item.byteSize = 3'145'728;
        item.sourceAppName = QStringLiteral("预览");
        add(item, 600.0);
    }
    add(clip(ContentType::plainText,
             QStringLiteral("各位好，下周一上午十点在三楼会议室开产品评审会，请提前阅读需求文档并准备好问题清单。会后会整理纪要发到群里。"), 0),
        180.0);
    {
        // Added after the 180-second clip although its time is 26 hours ago, so it lands second in
        // made.clips.
        auto item = clip(ContentType::plainText, QStringLiteral("会议改到周四下午三点，记得带上季度报表。"), 0);
        item.isPinned = true;
        add(item, 3600.0 * 26);
    }
    add(clip(ContentType::plainText, QStringLiteral("验证码 482913，5 分钟内有效。"), 20.0), 20.0);

    for (const tessik::ClipItem& item : oldestFirst) {
        store.insert(item);
    }
    Made made;
    // Reverses the insertion list, so made.clips starts with the last added clip.
    for (auto it = oldestFirst.crbegin(); it != oldestFirst.crend(); ++it) {
        made.clips << *it;
    }

    // Favourites: a few clips in the first two default categories.
    tessik::FavoriteStore& favorites = store.favorites();
    const QList<tessik::FavoriteCategory> categories = favorites.fetchCategories();
    // With fewer than two categories nothing is filed. With the 14 named clips, six are always
    // filed.
    if (categories.size() >= 2) {
        int filed = 0;
        for (const tessik::ClipItem& item : made.clips) {
            if (filed >= 6) {
                break;
            }
            // The first four clips go into the first category, the next two into the second.
            favorites.addClip(item, categories.at(filed < 4 ? 0 : 1).id);
            ++filed;
        }
    }
    return made;
}

} // namespace uifixture

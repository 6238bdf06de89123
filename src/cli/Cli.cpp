/*
 * Runs the tessik-cli commands over the clip store, its favourite store and, for favourites, the
 * cloud mirror. run() reads the global options, looks the command word up in a table of member
 * handlers, and maps a thrown UsageProblem or Error to the usage or runtime exit code, with a
 * message on the error stream. Each handler checks its argument count, opens the store, resolves
 * id arguments to stored records (throwing on malformed or unknown ones) and then acts. The
 * category and favourite handlers construct a CloudMirror before the local change, and push or
 * delete the matching remote records afterwards when it has a sync. Output goes to m_out as
 * tab-separated lines or, with --json, as compact JSON.
 */
#include "Cli.h"

#include "cli/CliCloud.h"
#include "cli/CliSupport.h"

#include "capture/CapturedClip.h"
#include "capture/ClipItemJson.h"
#include "capture/ClipPersistence.h"
#include "capture/PasteService.h"
#include "favorites/FavoriteStore.h"
#include "favorites/FavoriteStoreMigration.h"
#include "platform/AppPaths.h"
#include "platform/IOSAppPreferences.h"
#include "platform/Uuid.h"
#include "platform/Version.h"
#include "store/ClipStore.h"

#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <functional>
#include <memory>

namespace tessik {

using namespace cli;

namespace {

// Printed verbatim with fputs by --help, so it carries its own trailing newline.
const char* const kUsage =
    "usage: tessik-cli [--json] COMMAND [ARGUMENTS]\n"
    "       tessik-cli --help | --version\n"
    "\n"
    "  list [--limit N]           the history, pinned first, newest first (default 200)\n"
    "  search QUERY [--limit N]   clips whose text contains QUERY\n"
    "  show ID                    the clip's text, exactly as stored\n"
    "  add [TEXT ...]             record each TEXT (or standard input) as a copied text\n"
    "  add --image FILE           record the bytes of an image file as a copied image\n"
    "  copy ID [--plain]          put a clip on the clipboard (with --plain, its text only)\n"
    "                             and serve it until another program takes the clipboard\n"
    "                             (with --foreground, without going to the background)\n"
    "  pin ID | unpin ID          pin or unpin a clip\n"
    "  delete ID                  delete a clip\n"
    "  clear [--all]              delete every unpinned clip (with --all, every clip)\n"
    "  limit [N]                  print the history limit, or set it to 100, 200, 500 or 1000\n"
    "\n"
    "  categories                 the favourite categories in tab order\n"
    "  category add NAME          make a category (prints its id)\n"
    "  category rename ID NAME    rename a category\n"
    "  category delete ID [--move-to ID | --delete-items | --keep-in-history]\n"
    "                             delete a category; one holding favourites needs one of\n"
    "                             the options: move them, or delete them (the history\n"
    "                             keeps its clips either way)\n"
    "  favorites CATEGORY_ID      the clips of a category, as list prints them\n"
    "  favorite add CLIP_ID CATEGORY_ID\n"
    "  favorite remove CLIP_ID CATEGORY_ID\n"
    "  favorite move CLIP_ID --from CATEGORY_ID --to CATEGORY_ID\n"
    "\n"
    "  sync status                local-network sync settings and paired devices\n"
    "  sync enable | disable      switch local-network sync on or off\n"
    "  sync require-pin on|off    serve only devices paired by PIN, or every device\n"
    "  sync name NAME             the name this device shows to the others\n"
    "  sync pin                   the running tessik's pairing PIN (a new one when none\n"
    "                             is offered) and the seconds it still holds\n"
    "  sync devices               the devices the running tessik found on the network\n"
    "                             and the paired ones, with when each was last seen\n"
    "  sync pair NAME PIN         pair the running tessik with the device NAME by the PIN\n"
    "                             it shows; waits for the result (at most 30 s)\n"
    "  sync unpair NAME           forget the paired device NAME (or its id)\n"
    "\n"
    "  cloud account URL USER [--password-file]\n"
    "                             sign in to a WebDAV server (password as one line on\n"
    "                             standard input), checked against the server; kept in the\n"
    "                             desktop keyring, or with --password-file in a file only\n"
    "                             you can read\n"
    "  cloud logout               forget the account and its password\n"
    "  cloud enable | disable     switch the favourites' cloud sync on or off\n"
    "  cloud sync                 one full favourite sync now; prints its status line\n"
    "  cloud status               the cloud sync setting, server, user and last status\n"
    "\n"
    "  --json                     list, search and favorites print a JSON array of clips;\n"
    "                             sync status, sync pin, sync devices and cloud status\n"
    "                             print a JSON object\n";

// What list and search fetch when --limit is absent.
constexpr int kDefaultListLimit = 200;

// Reads "--limit N" (the only option of list and search) out of the
// arguments, leaving the positional ones.
int takeLimit(QStringList& args) {
    const std::optional<QString> text = takeValue(args, QStringLiteral("--limit"), "a number");
    if (!text) {
        return kDefaultListLimit;
    }
    bool ok = false;
    const int limit = text->toInt(&ok);
    // toInt fails on text such as "ten" or "3.5". Zero and negatives are refused as well, so
    // "--limit 0" is a usage error rather than an empty list.
    if (!ok || limit < 1) {
        throw UsageProblem{QStringLiteral("--limit needs a positive number, not \"%1\"").arg(*text)};
    }
    return limit;
}

// Malformed id text throws Error, not UsageProblem, so "show abc" exits with RuntimeError instead
// of the usage hint.
QUuid parseId(const QString& text, const char* what) {
    const std::optional<QUuid> id = parseUuid(text);
    if (!id) {
        throw Error(QStringLiteral("\"%1\" is not a %2 id").arg(text, QLatin1String(what)));
    }
    return *id;
}

// The stored clip named by an id argument; a malformed or unknown id is a
// runtime error.
ClipItem existingClip(ClipStore& store, const QString& text) {
    const QUuid id = parseId(text, "clip");
    std::optional<ClipItem> item = store.clip(id);
    if (!item) {
        throw Error(QStringLiteral("no clip with id %1").arg(uuidText(id)));
    }
    return *item;
}

// The stored category named by an id argument; a malformed or unknown id is
// a runtime error.
FavoriteCategory existingCategory(FavoriteStore& favorites, const QString& text) {
    const QUuid id = parseId(text, "category");
    std::optional<FavoriteCategory> category = favorites.category(id);
    if (!category) {
        throw Error(QStringLiteral("no category with id %1").arg(uuidText(id)));
    }
    return *category;
}

// One line per clip.
QString line(const ClipItem& item) {
    // createdAt is seconds since the epoch as a double. It is turned into milliseconds and shown
    // in UTC, so 1.5 prints as 1970-01-01T00:00:01.500Z.
    const QString preview = column(item.shortPreview());
    const QDateTime created = QDateTime::fromMSecsSinceEpoch(
        static_cast<qint64>(item.createdAt * 1000.0), Qt::UTC);
    // Five tab-separated fields: id, content type, "pinned" or "-", creation time and preview.
    return QStringList{uuidText(item.id), ContentTypes::rawValue(item.contentType),
                       item.isPinned ? QStringLiteral("pinned") : QStringLiteral("-"),
                       created.toString(Qt::ISODateWithMs), preview}
        .join(QLatin1Char('\t'));
}

// Reads the stream to its end in 64 KiB chunks. fread returning 0 ends the loop both at end of
// file and on a read error, so an error yields whatever was read before it.
QByteArray readAll(std::FILE* in) {
    QByteArray data;
    char buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        data.append(buffer, static_cast<qsizetype>(n));
    }
    return data;
}

} // namespace

// Writes the UTF-8 bytes as they are, with no newline added; callers append their own where
// wanted.
void Cli::print(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), m_out);
}

// Writes the problem plus a pointer to --help on the error stream, and returns UsageError as the
// exit code.
int Cli::usage(const QString& problem) {
    std::fprintf(m_err, "tessik-cli: %s\nRun \"tessik-cli --help\" for the commands.\n",
                 problem.toUtf8().constData());
    return UsageError;
}

// The same as usage() without the --help hint, returning RuntimeError.
int Cli::failure(const QString& problem) {
    std::fprintf(m_err, "tessik-cli: %s\n", problem.toUtf8().constData());
    return RuntimeError;
}

// Returns the process exit code. Options are read only up to the first argument that does not
// start with "--". In "tessik-cli list --json", --json is therefore left among the list arguments,
// not taken as global.
int Cli::run(QStringList args) {
    // Global options come before the command; "--" ends them.
    while (!args.isEmpty() && args.first().startsWith(QLatin1String("--"))) {
        const QString option = args.takeFirst();
        if (option == QLatin1String("--json")) {
            m_json = true;
        } else if (option == QLatin1String("--help")) {
            // --help and --version answer at once and ignore everything after them.
            std::fputs(kUsage, m_out);
            return Success;
        } else if (option == QLatin1String("--version")) {
            std::fprintf(m_out, "tessik-cli %s\n", kVersion);
            return Success;
        } else if (option == QLatin1String("--")) {
            // After "--" the next argument is taken as the command, even if it starts with dashes.
            break;
        } else {
            return usage(QStringLiteral("unknown option %1").arg(option));
        }
    }
    if (args.isEmpty()) {
        return usage(QStringLiteral("no command given"));
    }
    const QString command = args.takeFirst();
    using Handler = std::function<int(Cli&, const QStringList&)>;
    // Built on each call. Member pointers and the pin/unpin lambdas share one std::function
    // signature; a member pointer is called with the Cli as its first argument.
    const QHash<QString, Handler> commands{
        {QStringLiteral("list"), &Cli::list},
        {QStringLiteral("search"), &Cli::search},
        {QStringLiteral("show"), &Cli::show},
        {QStringLiteral("add"), &Cli::add},
        {QStringLiteral("copy"), &Cli::copy},
        {QStringLiteral("pin"), [](Cli& cli, const QStringList& a) { return cli.setPinned(a, true); }},
        {QStringLiteral("unpin"), [](Cli& cli, const QStringList& a) { return cli.setPinned(a, false); }},
        {QStringLiteral("delete"), &Cli::deleteClip},
        {QStringLiteral("clear"), &Cli::clear},
        {QStringLiteral("limit"), &Cli::limit},
        {QStringLiteral("categories"), &Cli::categories},
        {QStringLiteral("category"), &Cli::category},
        {QStringLiteral("favorites"), &Cli::favoriteClips},
        {QStringLiteral("favorite"), &Cli::favorite},
        {QStringLiteral("sync"), &Cli::sync},
        {QStringLiteral("cloud"), &Cli::cloud},
    };
    // Handlers throw UsageProblem for bad arguments and Error for failed lookups or operations.
    // Both become a message and an exit code here; any other exception type passes through.
    try {
        const auto handler = commands.constFind(command);
        if (handler != commands.constEnd()) {
            return (*handler)(*this, args);
        }
        return usage(QStringLiteral("unknown command \"%1\"").arg(command));
    } catch (const UsageProblem& problem) {
        return usage(problem.text);
    } catch (const Error& error) {
        return failure(error.description());
    }
}

namespace {

// With json, every item is encoded by ClipItemJson into one compact array on a single line.
// Otherwise there is one line per item. An empty list prints "[]" and a newline in JSON, and
// nothing at all as text.
QString render(const QList<ClipItem>& items, bool json) {
    if (json) {
        QJsonArray array;
        for (const ClipItem& item : items) {
            array.append(ClipItemJson::encode(item));
        }
        return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)) +
               QLatin1Char('\n');
    }
    QString text;
    for (const ClipItem& item : items) {
        text += line(item) + QLatin1Char('\n');
    }
    return text;
}

} // namespace

int Cli::list(const QStringList& arguments) {
    QStringList args = arguments;
    // The limit is removed before counting, so "list --limit 5" has zero positional arguments
    // left.
    const int limit = takeLimit(args);
    expectCount(args, 0, "list takes no arguments besides --limit N");
    // A line shows a short preview; the JSON form carries whole clips.
    const auto store = openStore();
    print(render(m_json ? store->fetchRecent(limit) : store->fetchRecentPreviews(limit), m_json));
    return Success;
}

int Cli::search(const QStringList& arguments) {
    QStringList args = arguments;
    const int limit = takeLimit(args);
    expectCount(args, 1, "search needs exactly one QUERY");
    const auto store = openStore();
    // Same split as list: previews for text lines, whole items for JSON.
    print(render(m_json ? store->search(args.first(), limit) : store->searchPreviews(args.first(), limit),
                 m_json));
    return Success;
}

int Cli::show(const QStringList& args) {
    expectCount(args, 1, "show needs exactly one ID");
    const ClipItem item = existingClip(*openStore(), args.first());
    // A clip without plain text, such as an image, is a runtime failure rather than an empty
    // print.
    if (!item.plainText) {
        return failure(QStringLiteral("clip %1 has no text").arg(uuidText(item.id)));
    }
    // No newline is appended, so the output matches the stored text byte for byte.
    print(*item.plainText);
    return Success;
}

int Cli::add(const QStringList& args) {
    // --image is recognised only as the first argument; anywhere else it would be recorded as
    // text.
    if (!args.isEmpty() && args.first() == QLatin1String("--image")) {
        return addImage(args.mid(1));
    }
    QStringList texts = args;
    // With no arguments, all of standard input becomes one text, including any trailing newline.
    if (texts.isEmpty()) {
        texts.append(QString::fromUtf8(readAll(m_in)));
    }
    // Every text is checked before the store is opened, so a single empty argument means none of
    // them is recorded.
    for (const QString& text : texts) {
        if (text.isEmpty()) {
            return failure(QStringLiteral("nothing to add: the text is empty"));
        }
    }
    const auto store = openStore();
    // Each text is recorded on its own, and an id or "duplicate" is printed for each.
    for (const QString& text : texts) {
        record(*store, CapturedClip::fromText(text));
    }
    return Success;
}

int Cli::addImage(const QStringList& args) {
    expectCount(args, 1, "add --image needs exactly one FILE");
    QFile file(args.first());
    if (!file.open(QIODevice::ReadOnly)) {
        return failure(QStringLiteral("cannot read %1: %2").arg(args.first(), file.errorString()));
    }
    const QByteArray bytes = file.readAll();
    // An empty file is refused before the store is opened.
    if (bytes.isEmpty()) {
        return failure(QStringLiteral("nothing to add: %1 is empty").arg(args.first()));
    }
    record(*openStore(), CapturedClip::fromImageData(bytes));
    return Success;
}

// Stores the clip as a capture would and prints its id, or "duplicate".
void Cli::record(ClipStore& store, const CapturedClip& clip) {
    // The attachments folder and the current time are passed in. When the result is empty, the
    // store did not keep the clip, and "duplicate" is printed instead of an id.
    const std::optional<ClipItem> stored =
        ClipPersistence::record(clip, store, AppPaths::attachmentsDirectory(), now());
    print((stored ? uuidText(stored->id) : QStringLiteral("duplicate")) + QLatin1Char('\n'));
}

int Cli::copy(const QStringList& arguments) {
    QStringList args = arguments;
    // removeAll strips --plain wherever it stands, so "copy --plain ID" and "copy ID --plain" act
    // the same.
    const bool plain = args.removeAll(QStringLiteral("--plain")) > 0;
    args.removeAll(QStringLiteral("--foreground"));  // main() serves the clipboard
    expectCount(args, 1, "copy needs exactly one ID, and --plain or --foreground");
    // qGuiApp is null when no QGuiApplication exists, and without one there is no clipboard to
    // reach.
    if (!qGuiApp) {
        return failure(QStringLiteral("copy needs the clipboard, which this process cannot reach"));
    }
    const ClipItem item = existingClip(*openStore(), args.first());
    PasteService::copy(item, plain);
    return Success;
}

// Finds the command word without consuming anything, by the same rule as run(). {"--json", "copy",
// "ID"} gives "copy", {"--", "--x"} gives "--x", and options alone, or a trailing "--", give an
// empty string.
QString Cli::commandOf(const QStringList& args) {
    // Global options come before the command; "--" ends them.
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--")) {
            return args.value(i + 1);
        }
        if (!args.at(i).startsWith(QLatin1String("--"))) {
            return args.at(i);
        }
    }
    return QString();
}

// The clip is looked up first, so an unknown id fails with a message instead of going on to the
// store.
int Cli::setPinned(const QStringList& args, bool pinned) {
    expectCount(args, 1, pinned ? "pin needs exactly one ID" : "unpin needs exactly one ID");
    const auto store = openStore();
    store->setPinned(existingClip(*store, args.first()).id, pinned);
    return Success;
}

// existingClip turns a malformed or unknown id into an Error before anything is deleted.
int Cli::deleteClip(const QStringList& args) {
    expectCount(args, 1, "delete needs exactly one ID");
    const auto store = openStore();
    store->deleteClip(existingClip(*store, args.first()).id);
    return Success;
}

int Cli::clear(const QStringList& args) {
    // Only the exact list {"--all"} selects all; "--all --all" or any other argument is a usage
    // error.
    const bool all = args == QStringList{QStringLiteral("--all")};
    if (!all && !args.isEmpty()) {
        throw UsageProblem{QStringLiteral("clear takes only --all")};
    }
    // Passes true without --all and false with it, matching the usage text: unpinned clips only by
    // default, every clip with --all.
    openStore()->deleteAll(!all);
    return Success;
}

// Without an argument, prints the saved preference rather than asking the store.
int Cli::limit(const QStringList& args) {
    if (args.isEmpty()) {
        print(QString::number(IOSAppPreferences::historyLimit()) + QLatin1Char('\n'));
        return Success;
    }
    expectCount(args, 1, "limit takes at most one number");
    bool ok = false;
    const int limit = args.first().toInt(&ok);
    // The accepted values come from allowedHistoryLimits; "150" or "x" is a usage error.
    if (!ok || !IOSAppPreferences::allowedHistoryLimits().contains(limit)) {
        throw UsageProblem{
            QStringLiteral("the history limit must be 100, 200, 500 or 1000, not \"%1\"")
                .arg(args.first())};
    }
    // The preference is saved first, and then the same limit is set on the store.
    IOSAppPreferences::setHistoryLimit(limit);
    openStore()->setMaxItems(limit);
    return Success;
}

namespace {

// A category name from the command line; the store trims it, and a name
// with nothing left would show as an empty tab.
QString categoryName(const QString& text) {
    // A name such as "   " is refused as a runtime error; any other text is passed on untrimmed.
    if (text.trimmed().isEmpty()) {
        throw Error(QStringLiteral("a category name cannot be blank"));
    }
    return text;
}

} // namespace

int Cli::categories(const QStringList& args) {
    expectCount(args, 0, "categories takes no arguments");
    const auto store = openStore();
    FavoriteStore& favorites = store->favorites();
    QString text;
    // Fields per line: id, name, icon name, sort order and the number of favourites held.
    // itemCount is queried once per category.
    for (const FavoriteCategory& category : favorites.fetchCategories()) {
        text += QStringList{uuidText(category.id), column(category.name), column(category.iconName),
                            QString::number(category.sortOrder),
                            QString::number(favorites.itemCount(category.id))}
                    .join(QLatin1Char('\t')) +
                QLatin1Char('\n');
    }
    print(text);
    return Success;
}

int Cli::category(const QStringList& args) {
    return dispatch(*this, QStringLiteral("category"), args,
                    {{QStringLiteral("add"), &Cli::addCategory},
                     {QStringLiteral("rename"), &Cli::renameCategory},
                     {QStringLiteral("delete"), &Cli::deleteCategory}});
}

int Cli::addCategory(const QStringList& args) {
    expectCount(args, 1, "category add needs exactly one NAME");
    const QString name = categoryName(args.first());
    // Constructed before the local change. When it has no sync, only the local store changes.
    CloudMirror mirror;
    const FavoriteCategory created = openStore()->favorites().createCategory(name);
    if (mirror.sync()) {
        // The category is pushed as the store created it, with its new id.
        mirror.sync()->pushCategory(created);
    }
    print(uuidText(created.id) + QLatin1Char('\n'));
    return Success;
}

int Cli::renameCategory(const QStringList& args) {
    expectCount(args, 2, "category rename needs an ID and a NAME");
    const auto store = openStore();
    const FavoriteCategory category = existingCategory(store->favorites(), args.at(0));
    CloudMirror mirror;
    // Renamed locally first; the category is then read back, so the pushed record carries the name
    // as the store kept it.
    store->favorites().updateCategory(category.id, categoryName(args.at(1)));
    if (mirror.sync()) {
        if (const auto renamed = store->favorites().category(category.id)) {
            mirror.sync()->pushCategory(*renamed);
        }
    }
    return Success;
}

int Cli::deleteCategory(const QStringList& arguments) {
    QStringList args = arguments;
    const QString moveOption = QStringLiteral("--move-to");
    const QString deleteOption = QStringLiteral("--delete-items");
    const QString keepOption = QStringLiteral("--keep-in-history");
    // Every occurrence counts, so even one option given twice, such as "--delete-items
    // --delete-items", is refused.
    if (args.count(moveOption) + args.count(deleteOption) + args.count(keepOption) > 1) {
        throw UsageProblem{QStringLiteral(
            "category delete takes one of --move-to ID, --delete-items and --keep-in-history")};
    }
    // --move-to is removed with its value before the count, so the single argument left is the
    // category being deleted.
    const std::optional<QString> moveTo = takeValue(args, moveOption, "a category ID");
    const bool keepInHistory = args.removeAll(keepOption) > 0;
    const bool deleteItems = args.removeAll(deleteOption) > 0;
    expectCount(args, 1, "category delete needs exactly one ID");

    const auto store = openStore();
    FavoriteStore& favorites = store->favorites();
    const FavoriteCategory category = existingCategory(favorites, args.first());
    std::optional<CategoryDeletePolicy> policy;
    // The options were checked to be exclusive above, so at most one of these branches applies.
    if (moveTo) {
        const FavoriteCategory target = existingCategory(favorites, *moveTo);
        if (target.id == category.id) {
            // The store would keep the category; saying nothing would
            // report that as a deletion.
            throw Error(QStringLiteral("cannot move the favourites of category %1 into itself")
                            .arg(uuidText(category.id)));
        }
        policy = CategoryDeletePolicy::moveItemsToCategory(target.id);
    } else if (keepInHistory) {
        policy = CategoryDeletePolicy::removeCategoryKeepInHistory();
    } else if (deleteItems) {
        policy = CategoryDeletePolicy::deleteItemsAndCategory();
    } else {
        // Favourites outlive the history, so none is deleted unless asked.
        const qint64 held = favorites.itemCount(category.id);
        // A category with no favourites is deleted without any option, using the delete-items
        // policy since there is nothing to delete.
        if (held > 0) {
            throw Error(QStringLiteral("category %1 still holds favourites (%2): choose "
                                       "--move-to ID, --delete-items or --keep-in-history")
                            .arg(uuidText(category.id))
                            .arg(held));
        }
        policy = CategoryDeletePolicy::deleteItemsAndCategory();
    }
    CloudMirror mirror;
    // Fetched before the deletion, because the remote records of these favourites are deleted by
    // id afterwards.
    const QList<FavoriteItem> held = favorites.fetchItems(category.id);
    favorites.deleteCategory(category.id, *policy);
    if (FavoriteCloudSync* sync = mirror.sync()) {
        // As the window does: the category's records go, and favourites
        // moved elsewhere are saved under their new category.
        sync->deleteRemoteCategory(category.id);
        // Every held favourite's remote record goes, even on a move; the moved ones come back
        // below under the target.
        for (const FavoriteItem& item : held) {
            sync->deleteRemoteItem(item.id);
        }
        // Only the move policy has a target. Every favourite now in the target is pushed,
        // including those that were there before.
        if (const auto& target = policy->targetCategoryId()) {
            for (const FavoriteItem& item : favorites.fetchItems(*target)) {
                sync->pushItem(item);
            }
        }
    }
    return Success;
}

int Cli::favoriteClips(const QStringList& args) {
    expectCount(args, 1, "favorites needs exactly one CATEGORY_ID");
    const auto store = openStore();
    const FavoriteCategory category = existingCategory(store->favorites(), args.first());
    // Printed as list prints clips, with --json honoured.
    print(render(store->favorites().clips(category.id, *store), m_json));
    return Success;
}

int Cli::favorite(const QStringList& args) {
    return dispatch(*this, QStringLiteral("favorite"), args,
                    {{QStringLiteral("add"), &Cli::addFavorite},
                     {QStringLiteral("remove"), &Cli::removeFavorite},
                     {QStringLiteral("move"), &Cli::moveFavorite}});
}

int Cli::addFavorite(const QStringList& args) {
    expectCount(args, 2, "favorite add needs a CLIP_ID and a CATEGORY_ID");
    const auto store = openStore();
    const ClipItem clip = existingClip(*store, args.at(0));
    const FavoriteCategory category = existingCategory(store->favorites(), args.at(1));
    CloudMirror mirror;
    // addClip returns the stored favourite, and that record is what gets pushed.
    const FavoriteItem item = store->favorites().addClip(clip, category.id);
    if (mirror.sync()) {
        mirror.sync()->pushItem(item);
    }
    return Success;
}

namespace {

// The favourite of a clip in a category; a clip the category does not hold
// is a runtime error. The clip need not be in the history any more.
FavoriteItem existingFavorite(FavoriteStore& favorites, const QUuid& clipId,
                              const FavoriteCategory& category) {
    std::optional<FavoriteItem> item = favorites.favoriteItem(clipId, category.id);
    if (!item) {
        throw Error(QStringLiteral("clip %1 is not a favourite in category %2")
                        .arg(uuidText(clipId), uuidText(category.id)));
    }
    return *item;
}

} // namespace

int Cli::removeFavorite(const QStringList& args) {
    expectCount(args, 2, "favorite remove needs a CLIP_ID and a CATEGORY_ID");
    // The clip id is only parsed, not looked up in the history, so a favourite whose clip has left
    // the history can still be removed.
    const QUuid clipId = parseId(args.at(0), "clip");
    const auto store = openStore();
    FavoriteStore& favorites = store->favorites();
    const FavoriteCategory category = existingCategory(favorites, args.at(1));
    const FavoriteItem item = existingFavorite(favorites, clipId, category);
    CloudMirror mirror;
    favorites.removeItem(item.id);
    if (mirror.sync()) {
        mirror.sync()->deleteRemoteItem(item.id);
    }
    return Success;
}

int Cli::moveFavorite(const QStringList& arguments) {
    QStringList args = arguments;
    const std::optional<QString> from = takeValue(args, QStringLiteral("--from"), "a category ID");
    const std::optional<QString> to = takeValue(args, QStringLiteral("--to"), "a category ID");
    // Both options are required; missing either is a usage error before any id is checked.
    if (!from || !to) {
        throw UsageProblem{QStringLiteral("favorite move needs --from CATEGORY_ID and --to CATEGORY_ID")};
    }
    expectCount(args, 1, "favorite move needs exactly one CLIP_ID");
    const QUuid clipId = parseId(args.first(), "clip");
    const auto store = openStore();
    FavoriteStore& favorites = store->favorites();
    const FavoriteCategory source = existingCategory(favorites, *from);
    const FavoriteCategory target = existingCategory(favorites, *to);
    // Checked before the same-category shortcut, so moving a clip the source does not hold fails
    // even when source and target are equal.
    existingFavorite(favorites, clipId, source);
    // A move within one category succeeds without touching the store or the cloud.
    if (source.id == target.id) {
        return Success;
    }
    CloudMirror mirror;
    const std::optional<FavoriteItem> moved = favorites.moveClip(clipId, source.id, target.id);
    // The favourite was shown to exist above, so an empty result here means the store did not
    // carry out the move.
    if (!moved) {
        throw Error(QStringLiteral("clip %1 could not be moved").arg(uuidText(clipId)));
    }
    if (mirror.sync()) {
        mirror.sync()->pushItem(*moved);
    }
    return Success;
}

} // namespace tessik

/*
 * Helpers shared by the tessik-cli commands. takeValue, expectCount and dispatch report
 * command-line mistakes by throwing UsageProblem, which Cli turns into the usage text and exit 2.
 * column flattens a value to one line before it is printed in a tab-separated column. openStore
 * opens the history database with the configured history limit and the favourites migration,
 * adding a prefix to the message of any store Error.
 */
#include "CliSupport.h"

#include "favorites/FavoriteStoreMigration.h"
#include "platform/AppPaths.h"
#include "platform/Error.h"
#include "platform/IOSAppPreferences.h"
#include "store/ClipStore.h"

namespace tessik::cli {

// i is stepped back after each removal so the element that moves into position i is not skipped.
// For "--x a --x b", both pairs are removed and "b" is returned.
std::optional<QString> takeValue(QStringList& args, const QString& option, const char* needs) {
    std::optional<QString> value;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args.at(i) != option) {
            continue;
        }
        // An option given as the last argument, with no value after it, is a usage problem.
        if (i + 1 >= args.size()) {
            throw UsageProblem{QStringLiteral("%1 needs %2").arg(option, QLatin1String(needs))};
        }
        value = args.at(i + 1);
        args.remove(i, 2);
        --i;
    }
    return value;
}

void expectCount(const QStringList& args, qsizetype count, const char* what) {
    if (args.size() != count) {
        throw UsageProblem{QString::fromLatin1(what)};
    }
}

int dispatch(Cli& cli, const QString& command, const QStringList& arguments,
             const QList<std::pair<QString, Subcommand>>& subcommands) {
    QStringList args = arguments;
    // The first argument is taken out, and the handler receives only the rest. For "cloud status",
    // cloudStatus gets an empty list.
    const QString chosen = args.isEmpty() ? QString() : args.takeFirst();
    QStringList offered;
    for (const auto& [name, handler] : subcommands) {
        if (name == chosen) {
            return handler(cli, args);
        }
        offered.append(name);
    }
    // Both messages list the names in the order given. A bare "cloud" reports "cloud needs one of:
    // account, logout, enable, disable, sync, status".
    if (chosen.isEmpty()) {
        throw UsageProblem{QStringLiteral("%1 needs one of: %2").arg(command, offered.join(QStringLiteral(", ")))};
    }
    throw UsageProblem{QStringLiteral("unknown %1 command \"%2\"").arg(command, chosen)};
}

QString column(QString text) {
    for (QChar& c : text) {
        // Tab, carriage return and line feed are all Other_Control, so "a\tb" becomes "a b".
        if (c.category() == QChar::Other_Control) {
            c = QLatin1Char(' ');
        }
    }
    return text;
}

std::unique_ptr<ClipStore> openStore() {
    try {
        return std::make_unique<ClipStore>(AppPaths::databaseURL(), IOSAppPreferences::historyLimit(),
                                           QList<Migration>{FavoriteStoreMigration::v2()});
    } catch (const Error& error) {
        throw Error(QStringLiteral("Failed to initialize ClipStore: ") + error.description());
    }
}

} // namespace tessik::cli

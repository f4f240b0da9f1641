/*
 * Turns the raw argument bytes into a CommandLine that says what to do. parseCommandLine takes the
 * subcommand from the first word, a Parser built with that subcommand's options splits the rest
 * into options and operands, and the operand count and the size are checked last. Any mistake
 * comes back as a CommandLine with the UsageError action and a message; nothing is printed here.
 * usageText supplies the help texts separately.
 */
#include "interface/CommandLine.h"

#include "base/FileName.h"
#include "ink/BoardPng.h"

#include <sys/stat.h>

namespace tavlo {

namespace {

enum class Name { Help, Version, Size };

struct Option {
    Name name;
    char shortName; // 0 when there is none
    const char *longName;
    bool takesValue;
};

constexpr Option helpOption { Name::Help, 'h', "help", false };
constexpr Option versionOption { Name::Version, 0, "version", false };
constexpr Option sizeOption { Name::Size, 's', "size", true };

QList<Option> optionsOf(const QString &subcommand)
{
    // This list is all the Parser accepts, so --version after a subcommand is an unknown option.
    if (subcommand.isEmpty())
        return { helpOption, versionOption };
    if (subcommand == QLatin1String("thumbnail"))
        return { helpOption, sizeOption };
    return { helpOption };
}

bool isSubcommand(const QByteArray &word)
{
    return word == "check" || word == "export" || word == "thumbnail";
}

QString quoted(const QByteArray &argument)
{
    return QLatin1Char('\'') + fileNameFromBytes(argument) + QLatin1Char('\'');
}

// A bare word that names no file is a mistyped subcommand rather than a board to open;
// anything that looks like a path is a board, whether it exists yet or not.
bool looksLikeSubcommand(const QByteArray &word)
{
    if (word.contains('/') || word.contains('.'))
        return false;
    // Any failure of stat counts as no such file. It follows links, so a link whose target is gone
    // counts as missing too.
    struct stat status { };
    return ::stat(word.constData(), &status) != 0;
}

// Results pile up in the public fields, so a Parser serves for one parse. Options and operands may
// be mixed in any order until "--", and parsing stops at the first error.
class Parser
{
public:
    explicit Parser(const QString &subcommand) : m_options(optionsOf(subcommand)) { }

    // False after a usage error, which `error` then holds.
    bool parse(const QList<QByteArray> &arguments, qsizetype first)
    {
        bool optionsEnded = false;
        for (qsizetype i = first; i < arguments.size(); ++i) {
            const QByteArray &argument = arguments[i];
            // An empty word and a lone "-" are operands, as is everything after "--", even "-x".
            // The exact "--" has to be tested before the prefix, or it would be looked up as a
            // long option with an empty name.
            if (optionsEnded || argument.size() < 2 || !argument.startsWith('-')) {
                operands.append(argument);
            } else if (argument == "--") {
                optionsEnded = true;
            } else if (argument.startsWith("--")) {
                // The index goes by reference: an option that takes the next argument as its value
                // advances it, so this loop does not read that value again as an option or
                // operand.
                if (!parseLong(arguments, i))
                    return false;
            } else if (!parseShort(arguments, i)) {
                return false;
            }
        }
        return true;
    }

    QString error;
    QList<QByteArray> operands;
    bool help = false;
    bool version = false;
    QByteArray size;

private:
    bool parseLong(const QList<QByteArray> &arguments, qsizetype &i)
    {
        const QByteArray &argument = arguments[i];
        const qsizetype equals = argument.indexOf('=');
        // For "--size=64" the sign is at 6, so the name is the 4 characters from 2, "size", and
        // the value starts at 7. Without a sign, -1 takes the rest of the word. Names must match
        // in full: "--si" is unknown.
        const QByteArray name = argument.mid(2, equals < 0 ? -1 : equals - 2);
        for (const Option &option : m_options) {
            if (name != option.longName)
                continue;
            const QString shown = QStringLiteral("--") + QLatin1String(option.longName);
            if (!option.takesValue) {
                if (equals >= 0)
                    return fail(QStringLiteral("option '%1' takes no value").arg(shown));
                return set(option, {});
            }
            if (equals >= 0)
                return set(option, argument.mid(equals + 1));
            if (i + 1 >= arguments.size())
                return fail(QStringLiteral("option '%1' needs a value").arg(shown));
            // The next argument is taken whatever it looks like: "--size --help" makes "--help"
            // the size, which later fails as a number.
            return set(option, arguments[++i]);
        }
        return fail(QStringLiteral("unknown option ")
                    + quoted(equals < 0 ? argument : argument.left(equals)));
    }

    // Short options may share one dash (-h), and one that takes a value takes the rest of the
    // word (-s64) or else the next argument (-s 64).
    bool parseShort(const QList<QByteArray> &arguments, qsizetype &i)
    {
        const QByteArray &argument = arguments[i];
        // For "-hs64" the letter h sets help and the loop goes on; s then takes "64", the rest of
        // the word. An option with a value therefore ends the word.
        for (qsizetype at = 1; at < argument.size(); ++at) {
            const char letter = argument[at];
            const Option *found = nullptr;
            for (const Option &option : m_options) {
                // The test against 0 keeps an option without a short name from matching a zero
                // byte.
                if (option.shortName != 0 && option.shortName == letter)
                    found = &option;
            }
            if (!found)
                return fail(QStringLiteral("unknown option ") + quoted(QByteArray("-") + letter));
            if (!found->takesValue) {
                set(*found, {});
                continue;
            }
            if (at + 1 < argument.size())
                return set(*found, argument.mid(at + 1));
            if (i + 1 >= arguments.size()) {
                return fail(QStringLiteral("option '-%1' needs a value").arg(QLatin1Char(letter)));
            }
            return set(*found, arguments[++i]);
        }
        return true;
    }

    bool set(const Option &option, const QByteArray &value)
    {
        // A repeated option overwrites the earlier value, so the last size given wins. The result
        // is always true, and that of fail always false, so the parsing methods can return either
        // call directly.
        switch (option.name) {
        case Name::Help:
            help = true;
            break;
        case Name::Version:
            version = true;
            break;
        case Name::Size:
            size = value;
            break;
        }
        return true;
    }

    bool fail(const QString &message)
    {
        error = message;
        return false;
    }

    QList<Option> m_options;
};

CommandLine usageError(const QString &subcommand, const QString &message)
{
    CommandLine line;
    line.action = CommandLine::Action::UsageError;
    line.subcommand = subcommand;
    // The message starts with the use it concerns, such as "tavlo export: missing OUT", or plain
    // "tavlo: " without a subcommand.
    const QString program =
            subcommand.isEmpty() ? QStringLiteral("tavlo") : QStringLiteral("tavlo ") + subcommand;
    line.error = program + QStringLiteral(": ") + message;
    return line;
}

// How many operands each use takes: `least` to `most` (-1: any number above `least`).
CommandLine checkCount(CommandLine line, qsizetype count, qsizetype least, qsizetype most,
                       const char *missing)
{
    // An error replaces the whole line, so the action and thumbnail size already set by the caller
    // are dropped; the subcommand alone carries over.
    if (count < least)
        return usageError(line.subcommand, QStringLiteral("missing ") + QLatin1String(missing));
    if (most >= 0 && count > most)
        return usageError(line.subcommand, QStringLiteral("too many arguments"));
    return line;
}

} // namespace

CommandLine parseCommandLine(const QList<QByteArray> &arguments)
{
    // A subcommand counts as the first word alone. In "tavlo -- check" the first word is "--", so
    // "check" becomes a board to open.
    const bool named = !arguments.isEmpty() && isSubcommand(arguments.first());
    const QString subcommand = named ? QString::fromLatin1(arguments.first()) : QString();
    Parser parser(subcommand);
    if (!parser.parse(arguments, named ? 1 : 0))
        return usageError(subcommand, parser.error);

    CommandLine line;
    line.subcommand = subcommand;
    // Help comes before version, and both before the operands, so "tavlo check --help" needs no
    // FILE. A parse error anywhere has already returned by now, even when --help came before it.
    if (parser.help) {
        line.action = CommandLine::Action::Help;
        return line;
    }
    if (parser.version) {
        line.action = CommandLine::Action::Version;
        return line;
    }
    for (const QByteArray &operand : parser.operands)
        line.files.append(fileNameFromBytes(operand));
    const qsizetype count = line.files.size();

    if (subcommand == QLatin1String("check")) {
        line.action = CommandLine::Action::Check;
        return checkCount(line, count, 1, -1, "FILE");
    }
    if (subcommand == QLatin1String("export")) {
        line.action = CommandLine::Action::Export;
        // With no operands both names are reported missing; with one, it is taken as the board and
        // OUT alone is missing.
        return checkCount(line, count, 2, 2, count == 0 ? "BOARD and OUT" : "OUT");
    }
    if (subcommand == QLatin1String("thumbnail")) {
        line.action = CommandLine::Action::Thumbnail;
        line.thumbnailSize = defaultThumbnailSize;
        // Null means the option was not given, and the default stays. "--size=" leaves an empty
        // but non-null value, which toInt rejects, as it does text and numbers too large for an
        // int.
        if (!parser.size.isNull()) {
            bool ok = false;
            line.thumbnailSize = parser.size.toInt(&ok);
            if (!ok || line.thumbnailSize < 1 || line.thumbnailSize > maxThumbnailSize) {
                return usageError(subcommand,
                                  QStringLiteral("SIZE must be a whole number from 1 to %1")
                                          .arg(maxThumbnailSize));
            }
        }
        return checkCount(line, count, 2, 2, count == 0 ? "BOARD and OUT.png" : "OUT.png");
    }

    // No operand is fine here and leaves the file list empty.
    line.action = CommandLine::Action::Window;
    if (count > 1)
        return usageError({}, QStringLiteral("too many arguments: one board at a time"));
    // Only a word before any "--" can be a mistyped subcommand.
    if (count == 1 && !arguments.contains("--") && looksLikeSubcommand(parser.operands.first()))
        return usageError({},
                          QStringLiteral("unknown subcommand ") + quoted(parser.operands.first()));
    return line;
}

QString usageText(const QString &subcommand)
{
    // The options are written out by hand, so a change in optionsOf needs the same change in these
    // texts. An unrecognized name gets the general text at the end.
    if (subcommand == QLatin1String("check")) {
        return QStringLiteral("Usage: tavlo check [--] FILE...\n"
                              "Checks board files: one line per file, FILE: ok or what is "
                              "wrong.\n"
                              "\n"
                              "  -h, --help  show this help\n");
    }
    if (subcommand == QLatin1String("export")) {
        return QStringLiteral("Usage: tavlo export [--] BOARD OUT\n"
                              "Renders a board to OUT.png, OUT.svg or OUT.pdf.\n"
                              "\n"
                              "  -h, --help  show this help\n");
    }
    if (subcommand == QLatin1String("thumbnail")) {
        // The chained arg calls fill the lowest-numbered marker left, so the default goes to %1
        // and the maximum to %2; their order matters.
        return QStringLiteral("Usage: tavlo thumbnail [-s SIZE] [--] BOARD OUT.png\n"
                              "A thumbnail of a board, SIZE pixels at most (%1 by default).\n"
                              "\n"
                              "  -s, --size SIZE  the largest width and height, 1 to %2\n"
                              "  -h, --help       show this help\n")
                .arg(defaultThumbnailSize)
                .arg(maxThumbnailSize);
    }
    return QStringLiteral(
            "Usage: tavlo [--] [BOARD]           open the drawing window, with BOARD\n"
            "       tavlo check [--] FILE...     check board files\n"
            "       tavlo export [--] BOARD OUT  render a board to OUT.png, OUT.svg or OUT.pdf\n"
            "       tavlo thumbnail [-s SIZE] [--] BOARD OUT.png\n"
            "                                    a thumbnail of a board, SIZE pixels at most\n"
            "       tavlo --help | --version\n"
            "\n"
            "Each subcommand takes --help. Exit status: 0 success, 1 failure, 2 usage error.\n");
}

} // namespace tavlo

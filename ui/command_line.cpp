// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QStringList>
#include <cstdio>
#include <filesystem>
#include <ostream>

#include "actions/list_file.h"
#include "core/classify.h"
#include "core/file_set.h"
#include "core/fix_path.h"
#include "core/scan.h"
#include "core/scan_tree.h"
#include "ui/skipped_folders.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "core/win_text.h"
#endif

namespace pairsift {
namespace {

// The arguments as the system gave them: the positional ones must keep their exact bytes. Once
// the application object has taken its own options (-platform, -style, ...) out, its list is the
// one to read on Windows, where argv is in the ANSI code page.
std::vector<std::string> RawArguments(int argc, char* argv[]) {
#ifdef _WIN32
    std::vector<std::string> args;
    // Once the application object exists its list is used, so options Qt has already taken do not
    // come back as arguments. NeedsNoWindow runs before that and gets the system's own command
    // line below.
    if (QCoreApplication::instance()) {
        for (const QString& a : QCoreApplication::arguments()) {
            const std::wstring w = a.toStdWString();
            args.push_back(win::Narrow(w));
        }
        return args;
    }
    (void)argc;
    (void)argv;
    int nArgs = 0;
    // CommandLineToArgvW returns one allocated block holding the array and its strings, so a
    // single LocalFree releases it once every string is copied. If the call fails, the list stays
    // empty.
    if (LPWSTR* wArgs = CommandLineToArgvW(GetCommandLineW(), &nArgs)) {
        for (int i = 0; i < nArgs; ++i) args.push_back(win::Narrow(wArgs[i]));
        LocalFree(wArgs);
    }
    return args;
#else
    return std::vector<std::string>(argv, argv + argc);
#endif
}

// Bytes that are not valid UTF-8 become replacement characters here, so the result serves the
// parser and its messages; directory paths are taken from the raw arguments through Positional.
QString Text(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The positional arguments, in order, with their own bytes: everything that is not an option or
// an option's value. The parser has already accepted the line, so every option is one it knows.
std::vector<std::string> Positional(const std::vector<std::string>& args) {
    // For pairsift -l new a -- -b this gives {"a", "-b"}: -l skips new, a is kept, -- sets the
    // flag, and -b is then kept despite its dash. --list=new and -lnew carry their value within
    // the argument, so nothing after them is skipped.
    std::vector<std::string> out;
    bool bOnlyPositional = false;
    // Starts at 1 because the first argument is the program's name.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (bOnlyPositional || a == "-" || a.empty() || a[0] != '-') {
            out.push_back(a);
        } else if (a == "--") {
            // The first -- is dropped; a second one is kept as a path, since the flag is tested
            // before it.
            bOnlyPositional = true;
        } else if (a == "--list" || a == "-l") {
            ++i;  // its value
        }
    }
    return out;
}

// Converts to the locale's encoding, and flushes so that the text is out before the caller goes on
// to end the program.
void PrintTo(FILE* stream, const QString& sText) {
    const QByteArray bytes = sText.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

}  // namespace

bool NeedsNoWindow(int argc, char* argv[]) {
    for (const std::string& a : RawArguments(argc, argv)) {
        // What follows -- is a directory name, even one spelled --help, so it cannot ask for a run
        // without a window.
        if (a == "--") break;
        // The rfind calls with position 0 test for a prefix, which catches --list=new and -lnew. A
        // lone -0 counts too: ParseCommandLine then reports its usage error without needing a
        // display. Nothing is validated here.
        if (a == "-h" || a == "--help" || a == "--help-all" || a == "-v" || a == "--version" ||
            a == "-l" || a.rfind("--list", 0) == 0 || a == "-0" || a.rfind("-l", 0) == 0) {
#ifdef _WIN32
            // A windowed program has no console of its own: answer in the one it was started
            // from, unless its output already goes to a file or a pipe.
            const HANDLE hOut = GetStdHandle(STD_OUTPUT_HANDLE);
            // A null or invalid handle means that standard output leads nowhere. After attaching,
            // the C streams still have to be reopened on the console, or what PrintTo writes would
            // not reach it.
            if ((hOut == nullptr || hOut == INVALID_HANDLE_VALUE) &&
                AttachConsole(ATTACH_PARENT_PROCESS)) {
                (void)std::freopen("CONOUT$", "w", stdout);
                (void)std::freopen("CONOUT$", "w", stderr);
            }
#endif
            return true;
        }
    }
    return false;
}

void SetApplicationIdentity() {
    // ParseCommandLine reads the name and version back for --version, so this has to run before
    // it.
    QCoreApplication::setApplicationName(QStringLiteral("Pairsift"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PAIRSIFT_VERSION));
    QCoreApplication::setOrganizationName(QStringLiteral("Pairsift"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("pairsift.org"));
    QGuiApplication::setDesktopFileName(QStringLiteral(PAIRSIFT_DESKTOP_ID));
}

CommandLine ParseCommandLine(int argc, char* argv[]) {
    // The arguments are kept in two forms: decoded text for the parser, and the raw bytes from
    // which the directories are taken.
    const std::vector<std::string> args = RawArguments(argc, argv);
    QStringList texts;
    for (const std::string& a : args) texts << Text(a);

    QCommandLineParser parser;
    parser.setApplicationDescription(QCoreApplication::translate(
        "CommandLine",
        "Finds which files of the original directory also exist in other directories, by name "
        "(case ignored) and size."));
    // This also registers --help-all, which is why that name is tested separately below.
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption list(
        {QStringLiteral("l"), QStringLiteral("list")},
        QCoreApplication::translate("CommandLine",
                                    "Open no window: print the full paths of the files of CLASS "
                                    "(new, same or different), one per line."),
        QStringLiteral("CLASS"));
    const QCommandLineOption nul(
        QStringLiteral("0"),
        QCoreApplication::translate("CommandLine", "With --list, end each path with a NUL."));
    const QCommandLineOption subfolders(
        {QStringLiteral("r"), QStringLiteral("subfolders")},
        QCoreApplication::translate("CommandLine",
                                    "Include subfolders: read each directory's whole tree and "
                                    "match files by their path below it."));
    parser.addOption(list);
    parser.addOption(nul);
    parser.addOption(subfolders);
    parser.addPositionalArgument(
        QStringLiteral("ORIGINAL"),
        QCoreApplication::translate("CommandLine", "The directory whose files are looked at."));
    parser.addPositionalArgument(
        QStringLiteral("OTHER"),
        QCoreApplication::translate("CommandLine", "Directories to compare against, in order."),
        QStringLiteral("[OTHER...]"));

    CommandLine line;
    // Exit with status 0 is the starting state, so the help and version branches can return the
    // line as it is; usageError changes only the status, to 2.
    line.mode = CommandLine::Mode::Exit;
    // Asked before there is an application object, the parser cannot know the program's name.
    const auto helpText = [&] {
        return parser.helpText().replace(QLatin1String("<executable_name>"),
                                         QStringLiteral("pairsift"));
    };
    auto usageError = [&](const QString& sMessage) {
        PrintTo(stderr, QStringLiteral("pairsift: %1\n\n%2").arg(sMessage, helpText()));
        line.exitStatus = 2;
        return line;
    };
    // parse() reports failure to the caller, whereas process() would print and end the program
    // itself. An unknown option is refused even beside --help.
    if (!parser.parse(texts)) return usageError(parser.errorText());
    // Tested before the rules on --list and -0, so --help --list wrong prints the help and gives
    // status 0.
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        PrintTo(stdout, helpText());
        return line;
    }
    if (parser.isSet(version)) {
        PrintTo(stdout, QCoreApplication::applicationName() + QLatin1Char(' ') +
                            QCoreApplication::applicationVersion() + QLatin1Char('\n'));
        return line;
    }
    line.directories = Positional(args);
    line.subfolders = parser.isSet(subfolders);
    if (parser.isSet(list)) {
        // Lower-cased for the comparison, so NEW is accepted; the error message quotes the value
        // as typed.
        const QString sClass = parser.value(list).toLower();
        if (sClass == QLatin1String("new"))
            line.listClass = CommandLine::ListClass::New;
        else if (sClass == QLatin1String("same"))
            line.listClass = CommandLine::ListClass::Same;
        else if (sClass == QLatin1String("different"))
            line.listClass = CommandLine::ListClass::Different;
        else
            return usageError(QCoreApplication::translate(
                                  "CommandLine", "--list takes new, same or different, not \"%1\".")
                                  .arg(parser.value(list)));
        if (line.directories.empty())
            return usageError(
                QCoreApplication::translate("CommandLine", "--list needs the original directory."));
        line.nulTerminated = parser.isSet(nul);
        line.mode = CommandLine::Mode::List;
        return line;
    }
    // Reached only without --list, where there is no output for -0 to act on.
    if (parser.isSet(nul))
        return usageError(QCoreApplication::translate("CommandLine", "-0 goes with --list."));
    // No directory is required here: the window may start with none.
    line.mode = CommandLine::Mode::Window;
    return line;
}

bool CanReadDirectory(const std::string& sPath, std::string& sReason) {
    std::error_code ec;
    // Constructing the iterator opens the directory, which is the whole test; the error_code form
    // reports failure without throwing. sReason is left untouched on success.
    const std::filesystem::directory_iterator it(std::filesystem::u8path(sPath), ec);
    if (ec) sReason = ec.message();
    return !ec;
}

int RunList(const CommandLine& oLine, std::ostream& out, std::ostream& err) {
    // Every directory is checked first: a script must not get part of an answer.
    for (const std::string& sDir : oLine.directories) {
        std::string sReason;
        if (!CanReadDirectory(sDir, sReason)) {
            err << "pairsift: cannot read the directory \"" << sDir << "\": " << sReason << "\n";
            return 1;
        }
    }
    // Skipped folders are reported but do not fail the run; only a null set does, at the callers
    // below.
    const auto scan = [&](const std::string& sDir) {
        if (!oLine.subfolders) return ScanDirectory(sDir);
        std::vector<tree::SkippedDirectory> oSkipped;
        FileSetPtr oFiles = ScanTree(sDir, {}, nullptr, nullptr, &oSkipped);
        for (const tree::SkippedDirectory& oDir : oSkipped) {
            err << "pairsift: a folder was not read: \"" << FixPath(sDir) << oDir.path << "\": "
                << SkipReasonText(oDir).toLocal8Bit().constData() << "\n";
        }
        return oFiles;
    };
    FileSetPtr oNew = scan(oLine.directories.front());
    // The earlier check does not rule out a failure now, for instance if the directory has gone
    // since. Nothing has been written to out yet, so the answer is still all or nothing.
    if (!oNew) return 1;
    // The same three sets go through every Classify call, so each directory works on what the
    // previous ones left. With ORIGINAL alone the loop does not run: New holds every file read,
    // and the other two classes print nothing.
    FileSet oSame, oDiff;
    for (std::size_t i = 1; i < oLine.directories.size(); ++i) {
        const FileSetPtr oOther = scan(oLine.directories[i]);
        if (!oOther || !Classify(*oNew, oSame, oDiff, *oOther)) return 1;
    }
    const FileSet& oClass = oLine.listClass == CommandLine::ListClass::New    ? *oNew
                            : oLine.listClass == CommandLine::ListClass::Same ? oSame
                                                                              : oDiff;
    if (!oLine.nulTerminated) {
        out << ListText(oClass);
    } else {
        // The NUL is streamed as a char; as a string literal it would end at once and write
        // nothing.
        for (const clsFile* oFile : oClass) out << FullPath(*oFile) << '\0';
    }
    // Flushed before the stream is tested, so that a write failing only when the buffer empties,
    // as on a full disk, still gives status 1.
    out.flush();
    return out ? 0 : 1;
}

}  // namespace pairsift

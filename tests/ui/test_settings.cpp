// SPDX-License-Identifier: GPL-3.0-or-later
// What the program remembers between runs, in a settings file of the test's own, and where Save
// List proposes to write: real files in temporary directories.

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <string>

#include "tests/ui/private_settings.h"
#include "ui/command_line.h"
#include "ui/list_file_place.h"
#include "ui/settings.h"

using namespace pairsift;
using namespace pairsift::testing;

namespace {

QByteArray FileBytes(const QString& sFile) {
    QFile f(sFile);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteFile(const QString& sFile, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(sFile).path());
    QFile f(sFile);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Sets an environment variable for as long as it lives.
class EnvSet {
  public:
    EnvSet(const char* sName, const QByteArray& value)
        : sName_(sName), had_(qEnvironmentVariableIsSet(sName)), old_(qgetenv(sName)) {
        qputenv(sName, value);
    }
    ~EnvSet() {
        if (had_)
            qputenv(sName_, old_);
        else
            qunsetenv(sName_);
    }

  private:
    const char* sName_;
    bool had_;
    QByteArray old_;
};

}  // namespace

class TestSettings : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { SetApplicationIdentity(); }

    // The settings file sits in the user's configuration directory, after the application's
    // organisation and name, and a place that is plain text is written as such.
    void settingsFileIsInTheConfigurationDirectory() {
        PrivateSettings settings;
        QVERIFY(settings.isValid());
        const QString sFile = settings.path() + QStringLiteral("/Pairsift/Pairsift.ini");
        QCOMPARE(SettingsFile(), sFile);
        QVERIFY(!QFileInfo::exists(sFile));  // nothing is written by reading
        QCOMPARE(RememberedPlace(ChooserPlace::Original), std::string());
        QVERIFY(!QFileInfo::exists(sFile));
        QVERIFY(RememberPlace(ChooserPlace::Original, "/srv/photos 2024"));
        QVERIFY2(FileBytes(sFile).contains("Original=/srv/photos 2024"), FileBytes(sFile).data());
    }

    void placesComeBackAsTheyWere_data() {
        QTest::addColumn<QByteArray>("sDir");
        QTest::newRow("plain") << QByteArray("/home/user/Pictures");
        QTest::newRow("root") << QByteArray("/");
        QTest::newRow("UTF-8") << QByteArray("/home/user/Caf\xc3\xa9 \xe2\x82\xac");
        QTest::newRow("not UTF-8") << QByteArray("/home/user/\xff\xfe-\x80-latin1-\xe9t\xe9");
        QTest::newRow("a lone surrogate's bytes") << QByteArray("/data/\xed\xa0\x80");
        QTest::newRow("what the file format means")
            << QByteArray("/x/a, b; c=d \"quoted\" \\back\\slash #hash [section] %percent");
        QTest::newRow("spaces around") << QByteArray("/x/ leading and trailing ");
        QTest::newRow("looks like a value of Qt's") << QByteArray("@ByteArray(/x)");
        QTest::newRow("a line break") << QByteArray("/x/two\nlines\r");
    }

    // Whatever bytes a directory's name has, the next run gets them back, for each purpose alone.
    void placesComeBackAsTheyWere() {
        QFETCH(QByteArray, sDir);
        PrivateSettings settings;
        const std::string sPlace = sDir.toStdString();
        QVERIFY(RememberPlace(ChooserPlace::Compared, sPlace));
        QCOMPARE(RememberedPlace(ChooserPlace::Compared), sPlace);
        QCOMPARE(RememberedPlace(ChooserPlace::Original), std::string());
        QCOMPARE(RememberedPlace(ChooserPlace::Target), std::string());
        QVERIFY(RememberPlace(ChooserPlace::Target, "/t"));
        QVERIFY(RememberPlace(ChooserPlace::Original, "/o"));
        QCOMPARE(RememberedPlace(ChooserPlace::Compared), sPlace);
        QCOMPARE(RememberedPlace(ChooserPlace::Target), std::string("/t"));
        QCOMPARE(RememberedPlace(ChooserPlace::Original), std::string("/o"));
        // No purpose, nothing kept.
        QVERIFY(!RememberPlace(ChooserPlace::None, sPlace));
        QCOMPARE(RememberedPlace(ChooserPlace::None), std::string());
    }

    void choicesComeBackAsTheyWere() {
        PrivateSettings settings;
        QCOMPARE(RememberedChoices(), ActionChoices());  // none yet: the window's defaults
        for (int nAction = 0; nAction < 4; ++nAction) {
            for (int nClasses = 0; nClasses < 8; ++nClasses) {
                const ActionChoices oChoices{nAction, (nClasses & 1) != 0, (nClasses & 2) != 0,
                                             (nClasses & 4) != 0};
                QVERIFY(RememberChoices(oChoices));
                QCOMPARE(RememberedChoices(), oChoices);
            }
        }
        QVERIFY(!RememberChoices({4, true, false, false}));
        QVERIFY(!RememberChoices({-1, true, false, false}));
    }

    // A file edited by hand, or by another version: what is understood is taken, the rest is the
    // default.
    void choicesNotUnderstoodAreTheDefaults() {
        PrivateSettings settings;
        QVERIFY(WriteFile(SettingsFile(),
                          "[Action]\nOption=Erase\nNew=false\nDifferent=maybe\n"
                          "Same=1\n[Places]\nOriginal=relative/dir\n"));
        ActionChoices oExpected;
        oExpected.bNew = false;
        QCOMPARE(RememberedChoices(), oExpected);
        // Whether a place is usable is the chooser's to find out (it falls back).
        QCOMPARE(RememberedPlace(ChooserPlace::Original), std::string("relative/dir"));
    }

    void unusableSettingsFileGivesTheDefaults_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("configuration directory is a file") << QStringLiteral("config file");
        QTest::newRow("below a file that cannot hold one") << QStringLiteral("dev null");
        QTest::newRow("settings file is a directory") << QStringLiteral("directory");
        QTest::newRow("settings file is a FIFO") << QStringLiteral("fifo");
    }

    // Nothing is remembered, nothing stops, nothing hangs: the program goes on with its defaults.
    void unusableSettingsFileGivesTheDefaults() {
        QFETCH(QString, how);
        PrivateSettings settings;
        const QString sHome = settings.path() + QStringLiteral("/config");
        if (how == QLatin1String("config file")) {
            QVERIFY(WriteFile(sHome, "not a directory"));
            PrivateSettings::Use(sHome);
        } else if (how == QLatin1String("dev null")) {
            PrivateSettings::Use(QStringLiteral("/dev/null/config"));
        } else {
            PrivateSettings::Use(sHome);
            QVERIFY(QDir().mkpath(QFileInfo(SettingsFile()).path()));
            const QByteArray sFile = QFile::encodeName(SettingsFile());
            if (how == QLatin1String("directory"))
                QVERIFY(QDir().mkdir(SettingsFile()));
            else
                QCOMPARE(mkfifo(sFile.constData(), 0600), 0);
        }
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral("^Cannot (read|write) the settings file .*")));
        QCOMPARE(RememberedChoices(), ActionChoices());
        QCOMPARE(RememberedPlace(ChooserPlace::Original), std::string());
        QVERIFY(!RememberChoices({0, false, true, true}));
        QVERIFY(!RememberPlace(ChooserPlace::Original, "/o"));
        QCOMPARE(RememberedChoices(), ActionChoices());
        QCOMPARE(RememberedPlace(ChooserPlace::Original), std::string());
    }

    void listFileDirectory_data() {
        QTest::addColumn<QString>("sProgramDir");  // <tmp> for the test's own directory
        QTest::addColumn<bool>("bDocuments");      // the home has a documents directory
        QTest::addColumn<QString>("sExpected");
        QTest::newRow("a copy where its user may write")
            << QStringLiteral("<tmp>/portable") << true << QStringLiteral("<tmp>/portable");
        // Not even an administrator may make a file there.
        QTest::newRow("installed where nobody writes")
            << QStringLiteral("/proc") << true << QStringLiteral("<tmp>/home/Documents");
        QTest::newRow("a program directory that is gone")
            << QStringLiteral("<tmp>/gone") << true << QStringLiteral("<tmp>/home/Documents");
        QTest::newRow("no documents directory")
            << QStringLiteral("/proc") << false << QStringLiteral("<tmp>/home");
    }

    // Beside the program where a file can be made there; in the user's documents otherwise.
    void listFileDirectory() {
        QFETCH(QString, sProgramDir);
        QFETCH(bool, bDocuments);
        QFETCH(QString, sExpected);
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        PrivateSettings settings;  // no user-dirs.dirs: the documents are ~/Documents
        sProgramDir.replace(QStringLiteral("<tmp>"), tmp.path());
        sExpected.replace(QStringLiteral("<tmp>"), tmp.path());
        QVERIFY(QDir().mkpath(tmp.filePath(QStringLiteral("portable"))));
        QVERIFY(QDir().mkpath(tmp.filePath(QStringLiteral("home"))));
        if (bDocuments) QVERIFY(QDir().mkpath(tmp.filePath(QStringLiteral("home/Documents"))));
        const EnvSet home("HOME", QFile::encodeName(tmp.filePath(QStringLiteral("home"))));
        const std::string sDir = ListFileDirectory(QFile::encodeName(sProgramDir).toStdString());
        QCOMPARE(QFile::decodeName(QByteArray::fromStdString(sDir)), sExpected);
        // The look leaves nothing behind.
        QCOMPARE(QDir(tmp.filePath(QStringLiteral("portable")))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"

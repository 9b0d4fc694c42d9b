// The database path of the real main window: loaded at start from the
// settings file or the default, saved, chosen in the real file dialog; and
// the demo database that makes a first connect work.
#include "core/db/IBDatabase.h"
#include "core/common/Bibl.h"
#include "support/TestSupport.h"
#include "gui/window/laczib_u.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QDir>
#include <QPushButton>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

#include <unistd.h>

using testing::DialogScript;

namespace {

// The save command's notice, compared whole in saveThenRestart, so any change to its wording in
// the window fails that test.
const QString kSaved = QStringLiteral("ścieżka do bazy została zapisana");

using testing::FileBytes;
using testing::WriteBytes;
using testing::runProgram;

// Reads a fixture from the folder named by LACZIB_TEST_FIXTURES; with the variable unset the path
// starts at "/" and the read finds nothing there.
QByteArray fixtureBytes(const QString& name)
{
    return FileBytes(qEnvironmentVariable("LACZIB_TEST_FIXTURES") + QLatin1Char('/') + name);
}

// What the window falls back to when no shared file stands in the all-users folder: the demo
// database's name beside the test executable.
QString programDefault()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/subst_wsk_roze.fb");
}

// Used only to show that a second run of the demo script leaves the database byte for byte as it
// was.
QByteArray sha1(const QString& path)
{
    return QCryptographicHash::hash(FileBytes(path), QCryptographicHash::Sha1);
}

// What the browse command's dialog looked like when it opened.
struct SeenFileDialog {
    // Stays false if the browse command opened no file dialog, so that case is told apart from a
    // dialog that looked wrong.
    bool seen = false;
    bool ownedByWindow = false;
    // The handler below needs the dialog's own name box and button box, which exist only in Qt's
    // widget-based dialog.
    bool nonNative = false;
    QStringList filters;
    QString activeFilter;
    // The text in the name box when the dialog opened; stays empty if that box was not found.
    QString proposedName;
    QString folder;
};

} // namespace

// Every test runs against fresh per-user and all-users folders, so a settings file or shared
// database from one test never reaches another.
class TestPathSetting : public QObject {
    Q_OBJECT

private:
    // Held by pointer so that init can swap in new, empty folders before each test; the replaced
    // ones go away with their objects.
    std::unique_ptr<QTemporaryDir> home_;
    std::unique_ptr<QTemporaryDir> common_;
    // Those of this test program, with the two folders above.
    Bibl::Places places_;

    // The file the window reads at start and the save command writes, under the per-user root.
    QString settingsFile() const { return home_->path() + QStringLiteral("/TALVEN KD/Merido/merido.ini"); }
    // When a regular file or a link to one stands here, it becomes the default database path.
    QString sharedFile() const { return common_->path() + QStringLiteral("/TALVEN KD/Merido FB/subst_wsk_roze.fb"); }

    // The window as the program creates it; whatever it shows meanwhile is
    // answered and recorded by the script.
    std::unique_ptr<TfrmLaczIb> openWindow(DialogScript& script) const
    {
        // Constructing the window is what loads the path, so each test sees the state right after
        // start.
        auto w = std::make_unique<TfrmLaczIb>(places_);
        w->show();
        // A zero wait runs the pending events, so boxes raised during start are shown and answered
        // by the script before the test looks at the window.
        QTest::qWait(0);
        // Only logged, never failed: tests that expect an error at start count it themselves.
        if (!script.seen(QStringLiteral("ErrorReporter")).empty())
            qWarning("error at start: %s", qPrintable(script.seen(QStringLiteral("ErrorReporter")).front().text));
        return w;
    }

private slots:
    // Each test has its own per-user and all-users folders.
    void init()
    {
        home_ = std::make_unique<QTemporaryDir>();
        common_ = std::make_unique<QTemporaryDir>();
        QVERIFY(home_->isValid() && common_->isValid());
        // Reset whole, so a connectionSettingsPath set by an earlier test does not carry over.
        places_ = Bibl::Places::ofThisProgram();
        places_.userRoot = home_->path();
        places_.commonRoot = common_->path();
    }

    // ------------------------------------------------------------ loading

    void startsWithoutSettingsFile_data()
    {
        QTest::addColumn<QString>("shared"); // what stands at the shared file's path
        QTest::addColumn<bool>("sharedIsDefault");
        QTest::newRow("nothing") << "" << false;
        QTest::newRow("shared file") << "file" << true;
        // A link to a file counts as the shared file; a dangling link or a folder of that name
        // does not, and the program's default is used.
        QTest::newRow("link to a file") << "link" << true;
        QTest::newRow("dangling link") << "dangling" << false;
        QTest::newRow("folder of that name") << "folder" << false;
    }

    void startsWithoutSettingsFile()
    {
        QFETCH(QString, shared);
        QFETCH(bool, sharedIsDefault);
        // The parent folder is made in every row, so the rows differ only in what stands at the
        // file's own name.
        QDir().mkpath(QFileInfo(sharedFile()).path());
        if (shared == QLatin1String("file")) {
            WriteBytes(sharedFile(), "baza");
        } else if (shared == QLatin1String("link")) {
            WriteBytes(common_->path() + QStringLiteral("/gdzie-indziej.fb"), "baza");
            QVERIFY(QFile::link(common_->path() + QStringLiteral("/gdzie-indziej.fb"), sharedFile()));
        } else if (shared == QLatin1String("dangling")) {
            QVERIFY(QFile::link(common_->path() + QStringLiteral("/brak.fb"), sharedFile()));
        } else if (shared == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(sharedFile()));
        }

        DialogScript script;
        const auto w = openWindow(script);
        QCOMPARE(w->fned->text(), sharedIsDefault ? sharedFile() : programDefault());
        // The path function and the window must agree, so the two cannot drift apart.
        QCOMPARE(DefaultDatabasePath(places_), w->fned->text());
        QVERIFY(script.seen().empty());
        // Loading makes the data folder but writes no settings file.
        QVERIFY(QFileInfo(settingsFile()).dir().exists());
        QVERIFY(!QFileInfo::exists(settingsFile()));
    }

    void startsFromSettingsFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Windows-1250 file") << fixtureBytes(QStringLiteral("merido-cp1250.ini"))
                                           << QStringLiteral("192.168.0.11:C:\\ProgramData\\TALVEN KD\\Merido FB\\żółć.fb");
        QTest::newRow("UTF-8 file with mark") << fixtureBytes(QStringLiteral("merido-utf8bom.ini"))
                                              << QStringLiteral("/srv/bazy/źdźbło.fb");
        // Lower-case section and key still match, since the result is the empty value rather than
        // the default; an empty value is kept as it is.
        QTest::newRow("empty value, no default") << QByteArray("[biblioteka]\r\nplik=\r\n") << QString();
        // "<shared>" stands for sharedFile(), substituted when compared below.
        QTest::newRow("no key: the default") << QByteArray("[BIBLIOTEKA]\r\nINNY=x\r\n") << "<shared>";
    }

    void startsFromSettingsFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        // The shared file exists in every row, so a row that falls back lands on it rather than on
        // the program default.
        WriteBytes(sharedFile(), "baza");
        WriteBytes(settingsFile(), content);
        DialogScript script;
        const auto w = openWindow(script);
        QCOMPARE(w->fned->text(), expected == QLatin1String("<shared>") ? sharedFile() : expected);
        QVERIFY(script.seen().empty());
        // Loading must not rewrite the file: its bytes stay exactly as written, encoding and line
        // ends included.
        QCOMPARE(FileBytes(settingsFile()), content);
    }

    // A settings file that cannot be read goes to the reporter, naming it;
    // the window opens all the same, with the default path. Whatever stands
    // at its name is never waited on or read without end; a link that leads
    // nowhere is a missing file.
    void unreadableSettingsFileAtStart_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("reported");
        QTest::newRow("folder") << "folder" << true;
        QTest::newRow("FIFO") << "fifo" << true;
        // Reading from this link never reaches an end, so the reader must stop on its own.
        QTest::newRow("link to /dev/zero") << "/dev/zero" << true;
        // The link points to its own name, so resolving it loops.
        QTest::newRow("link loop") << "loop" << true;
        // The file is grown to 2 MiB, beyond what the window takes as a settings file.
        QTest::newRow("larger than a settings file") << "large" << true;
        // A dangling link is read as a missing file: no error, and the default path.
        QTest::newRow("dangling link") << "dangling" << false;
    }

    void unreadableSettingsFileAtStart()
    {
        QFETCH(QString, kind);
        QFETCH(bool, reported);
        QVERIFY(QDir().mkpath(QFileInfo(settingsFile()).path()));
        // ::symlink takes a byte path, so the name is encoded the way Qt encodes file names for
        // the system.
        const QByteArray name = QFile::encodeName(settingsFile());
        // Kept in scope for the whole test, so the FIFO stands while the window starts.
        std::optional<testing::Fifo> fifo;
        if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(settingsFile()));
        } else if (kind == QLatin1String("fifo")) {
            fifo.emplace(settingsFile());
            QVERIFY(fifo->made());
        } else if (kind == QLatin1String("/dev/zero")) {
            QCOMPARE(::symlink("/dev/zero", name.constData()), 0);
        } else if (kind == QLatin1String("loop")) {
            QCOMPARE(::symlink("merido.ini", name.constData()), 0);
        } else if (kind == QLatin1String("large")) {
            QFile large(settingsFile());
            // resize grows the empty file to 2 MiB without writing any data.
            QVERIFY(large.open(QIODevice::WriteOnly) && large.resize(2 * 1024 * 1024));
        } else {
            QCOMPARE(::symlink("brak.ini", name.constData()), 0);
        }

        DialogScript script;
        const auto w = openWindow(script);
        const auto errors = script.seen(QStringLiteral("ErrorReporter"));
        QCOMPARE(errors.size(), std::size_t(reported ? 1 : 0));
        if (reported)
            QVERIFY2(errors[0].text.startsWith(QStringLiteral("Nie można odczytać pliku %1: ").arg(settingsFile())),
                     qPrintable(errors[0].text));
        QVERIFY(w->isVisible());
        // Every row ends on the program default, since no shared file exists in this test.
        QCOMPARE(w->fned->text(), programDefault());
    }

    // ------------------------------------------------------------- saving

    // A new file is written as the suite's Windows programs write it:
    // Windows-1250, no byte-order mark.
    void saveThenRestart_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QByteArray>("bytes"); // of the stored value
        // The bytes column holds the stored value as the file encodes it, Windows-1250, not as
        // UTF-8.
        QTest::newRow("quoted path") << QStringLiteral("\"C:\\Bazy\\żółw.fb\"") << QStringLiteral("C:\\Bazy\\żółw.fb")
                                     << QByteArray("C:\\Bazy\\\xBF\xF3\xB3w.fb");
        // Quotes are removed wherever they stand, not only at the ends.
        QTest::newRow("quotes inside") << QStringLiteral("/srv/\"bazy\"/a.fb") << QStringLiteral("/srv/bazy/a.fb")
                                       << QByteArray("/srv/bazy/a.fb");
        QTest::newRow("server path") << QStringLiteral("192.168.0.11:C:\\ProgramData\\TALVEN KD\\Merido\\subst_wsk_roze.fb")
                                     << QStringLiteral("192.168.0.11:C:\\ProgramData\\TALVEN KD\\Merido\\subst_wsk_roze.fb")
                                     << QByteArray("192.168.0.11:C:\\ProgramData\\TALVEN KD\\Merido\\subst_wsk_roze.fb");
        // An empty box is saved as an empty value and reads back empty, not as the default.
        QTest::newRow("empty box") << QString() << QString() << QByteArray();
    }

    void saveThenRestart()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QFETCH(QByteArray, bytes);
        {
            DialogScript script;
            const auto w = openWindow(script);
            w->fned->setText(typed);
            w->Button2->click();
            const auto notices = script.seen(QStringLiteral("Notice"));
            // A save shows the one notice and nothing else: no question, no error.
            QCOMPARE(script.seen().size(), std::size_t(1));
            QCOMPARE(notices.size(), std::size_t(1));
            QCOMPARE(notices[0].text, kSaved);
            QCOMPARE(notices[0].title, QStringLiteral("Informacja"));
            QCOMPARE(notices[0].icon, QMessageBox::NoIcon);
            QCOMPARE(notices[0].buttons.size(), 1);
            // The box keeps what was typed, quotes included; the stripped value shows only after a
            // restart.
            QCOMPARE(w->fned->text(), typed);
        }
        // The whole file is compared: upper-case section and key, CRLF line ends, no other lines.
        QCOMPARE(FileBytes(settingsFile()), "[BIBLIOTEKA]\r\nPLIK=" + bytes + "\r\n");

        DialogScript script;
        const auto w = openWindow(script);
        QCOMPARE(w->fned->text(), stored);
        QVERIFY(script.seen().empty());
    }

    // A failed save reports why and leaves the settings file as it was (or
    // not made); the box keeps what was typed.
    void failedSave_data()
    {
        QTest::addColumn<QString>("before"); // what stands at the settings file's name
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("error");  // the start of the message; {file} is the settings file
        // The data folder could not be made: a file holds its name.
        QTest::newRow("no data folder") << "folder is a file" << QStringLiteral("/srv/a.fb")
                                        << "Unable to write to {file}";
        // The file is in Windows-1250, which has no "ñ".
        QTest::newRow("letter the file cannot hold")
            << "Windows-1250 file" << QStringLiteral("/srv/Señor.fb") << "Nie można zapisać w pliku {file}: znaku „ñ”";
        // Same letter, but with no file before: the message then names the code point and the
        // encoding.
        QTest::newRow("letter a new file cannot hold")
            << "nothing" << QStringLiteral("/srv/Señor.fb")
            << "Nie można zapisać w pliku {file}: znaku „ñ” (U+00F1) nie da się zapisać w kodowaniu Windows-1250";
        // Root too leaves a file alone that nobody may write.
        QTest::newRow("read-only file") << "read-only file" << QStringLiteral("/srv/a.fb")
                                        << "Unable to write to {file}";
        // A NUL in the value is refused by name, even where the encoding could hold it.
        QTest::newRow("NUL in the box") << "Windows-1250 file" << QStringLiteral("/srv/a.fb") + QChar(0) + "x"
                                        << "Nie można zapisać w pliku {file}: wartość PLIK zawiera znak sterujący U+0000";
    }

    void failedSave()
    {
        QFETCH(QString, before);
        QFETCH(QString, typed);
        QFETCH(QString, error);
        // The expected start of the message carries this test's own settings path.
        error.replace(QLatin1String("{file}"), settingsFile());
        QByteArray bytes;
        if (before == QLatin1String("folder is a file")) {
            // A plain file at the name of the first folder under the per-user root keeps the data
            // folder from being made.
            WriteBytes(home_->path() + QStringLiteral("/TALVEN KD"), "plik");
        } else if (before != QLatin1String("nothing")) {
            // All rows but "nothing" and "folder is a file" start from the Windows-1250 fixture,
            // whose bytes must survive the failed save.
            bytes = fixtureBytes(QStringLiteral("merido-cp1250.ini"));
            WriteBytes(settingsFile(), bytes);
            if (before == QLatin1String("read-only file"))
                QVERIFY(QFile::setPermissions(settingsFile(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        }
        DialogScript script;
        const auto w = openWindow(script);
        QVERIFY(script.seen().empty());
        w->fned->setText(typed);
        w->Button2->click();

        const auto errors = script.seen(QStringLiteral("ErrorReporter"));
        QCOMPARE(errors.size(), std::size_t(1));
        QVERIFY(script.seen(QStringLiteral("Notice")).empty());
        QVERIFY2(errors[0].text.startsWith(error), qPrintable(errors[0].text));
        // bytes stays null when no file stood there before, and then the failed save must not have
        // made one.
        if (bytes.isNull())
            QVERIFY(!QFileInfo::exists(settingsFile()));
        else
            QCOMPARE(FileBytes(settingsFile()), bytes);
        QCOMPARE(w->fned->text(), typed);
    }

    // A path holding a control character is refused when connecting, with
    // its own message: the client would take a NUL for the end of the path
    // and attach to the database named before it.
    void controlCharacterInPathIsRefused_data()
    {
        QTest::addColumn<bool>("fromSettingsFile");
        QTest::addColumn<QString>("tail");    // after the path of a real database
        QTest::addColumn<QString>("message");
        QTest::newRow("NUL typed") << false << QString(QChar(0)) + "inna.fb" << "U+0000";
        QTest::newRow("NUL in the settings file") << true << QString(QChar(0)) + "inna.fb" << "U+0000";
        QTest::newRow("tab typed") << false << QStringLiteral("\t") << "U+0009";
    }

    void controlCharacterInPathIsRefused()
    {
        QFETCH(bool, fromSettingsFile);
        QFETCH(QString, tail);
        QFETCH(QString, message);
        // A real server is needed: without the check, the path cut at the NUL would attach to a
        // real database.
        const testing::TestServer server = testing::TestServer::fromEnvironment();
        QVERIFY2(server.available(), "run through ./test.sh: the throwaway server is not running");
        // Valid credentials, so only the control character can stop the connect.
        places_.connectionSettingsPath =
            testing::writeConnectionSettings(home_->path(), QStringLiteral("SYSDBA"), server.password);
        const QString database = server.tcpPath(server.dialect3());
        if (fromSettingsFile)
            WriteBytes(settingsFile(), "[BIBLIOTEKA]\r\nPLIK=" + (database + tail).toUtf8() + "\r\n");

        DialogScript script;
        const auto w = openWindow(script);
        if (fromSettingsFile)
            QCOMPARE(w->fned->text(), database + tail);
        else
            w->fned->setText(database + tail);
        w->Button3->click();
        QVERIFY(testing::waitForOutcome(*w));
        const auto errors = script.seen(QStringLiteral("ErrorReporter"));
        QCOMPARE(script.seen().size(), std::size_t(1));
        QCOMPARE(errors.size(), std::size_t(1));
        // The position is one-based: a real path of 40 characters puts the control character at
        // "znak 41".
        QCOMPARE(errors[0].text, QStringLiteral("Ścieżka do bazy zawiera znak sterujący %1 (znak %2); popraw ją.")
                                     .arg(message)
                                     .arg(database.size() + 1));
        QVERIFY(!w->baza.Connected());
    }

    // ----------------------------------------------------------- browsing

    void browse_data()
    {
        QTest::addColumn<QString>("initial");    // the box before; {dir} is a folder with two databases
        QTest::addColumn<QString>("proposed");   // the name the dialog offers
        QTest::addColumn<QString>("choose");     // what the user confirms; empty: cancel
        QTest::newRow("choose another file") << "{dir}/stara.fb" << "stara.fb" << "{dir}/nowa.fb";
        QTest::newRow("cancel") << "{dir}/stara.fb" << "stara.fb" << "";
        // A server path is offered whole as the file name; the folder is checked only for local
        // paths below.
        QTest::newRow("server path offered whole")
            << "192.168.0.11:C:\\ProgramData\\TALVEN KD\\Merido\\subst_wsk_roze.fb"
            << "192.168.0.11:C:\\ProgramData\\TALVEN KD\\Merido\\subst_wsk_roze.fb" << "";
    }

    void browse()
    {
        QFETCH(QString, initial);
        QFETCH(QString, proposed);
        QFETCH(QString, choose);
        // Real files, so the dialog can accept the chosen name and the box can take it.
        QTemporaryDir dir;
        WriteBytes(dir.filePath(QStringLiteral("stara.fb")), "baza");
        WriteBytes(dir.filePath(QStringLiteral("nowa.fb")), "baza");
        initial.replace(QLatin1String("{dir}"), dir.path());
        choose.replace(QLatin1String("{dir}"), dir.path());

        DialogScript script;
        const auto w = openWindow(script);
        w->fned->setText(initial);
        SeenFileDialog seen;
        // Runs while the modal dialog is up; any other modal is closed, so the test never waits on
        // it.
        script.setOtherDialogHandler([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            if (!dialog) {
                modal->close();
                return;
            }
            seen.seen = true;
            seen.ownedByWindow = dialog->parentWidget() == w.get();
            seen.nonNative = dialog->testOption(QFileDialog::DontUseNativeDialog);
            seen.filters = dialog->nameFilters();
            seen.activeFilter = dialog->selectedNameFilter();
            // The object name of the name box in Qt's widget-based file dialog.
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            auto* buttons = dialog->findChild<QDialogButtonBox*>();
            if (name)
                seen.proposedName = name->text();
            seen.folder = dialog->directory().absolutePath();
            // Cancels when asked to, and also when a widget is missing, so the checks below fail
            // instead of the test hanging.
            if (choose.isEmpty() || !name || !buttons) {
                dialog->reject();
                return;
            }
            // As the user would: the name typed into its box, then "Open".
            name->setText(choose);
            buttons->button(QDialogButtonBox::Open)->click();
        });
        // The checks below rely on the handler having run before this click returns.
        w->OpenBtn->click();

        QVERIFY(seen.seen);
        QVERIFY(seen.ownedByWindow);
        QVERIFY(seen.nonNative);
        QCOMPARE(seen.filters,
                 (QStringList{QStringLiteral("Pliki Firebird (*.fb*)"), QStringLiteral("Wszystkie pliki (*)")}));
        QCOMPARE(seen.activeFilter, QStringLiteral("Pliki Firebird (*.fb*)"));
        QCOMPARE(seen.proposedName, proposed);
        if (initial.startsWith(dir.path()))
            QCOMPARE(seen.folder, dir.path());
        // A cancelled dialog leaves the box as it was.
        QCOMPARE(w->fned->text(), choose.isEmpty() ? initial : choose);
        // The dialog lived for the one command only.
        QVERIFY(w->findChildren<QFileDialog*>().isEmpty());
        // No box other than the file dialog appeared.
        QVERIFY(script.seen().empty());
    }

    // ---------------------------------------------------- the connect path

    // "Połącz" on a server path without a file name, answered Yes: the name
    // goes after the server's own separator. The attach itself is not
    // tried: the connection settings it needs are missing.
    void fileNameAfterServerSeparator_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("completed");
        // A trailing backslash is not doubled: the name follows it directly.
        QTest::newRow("Windows server, ends with backslash") << "host/3050:C:\\dane\\"
                                                             << "host/3050:C:\\dane\\baza.vosk";
        // With no trailing separator, the one matching the server's path style is added: a
        // backslash after a drive letter, a slash after a Unix path.
        QTest::newRow("Windows server") << "serwer:D:\\Merido" << "serwer:D:\\Merido\\baza.vosk";
        QTest::newRow("Linux server") << "host:/srv/dane" << "host:/srv/dane/baza.vosk";
    }

    void fileNameAfterServerSeparator()
    {
        QFETCH(QString, typed);
        QFETCH(QString, completed);
        // A connection settings file that does not exist, so after the question the connect stops
        // with an error naming it.
        places_.connectionSettingsPath = home_->path() + QStringLiteral("/brak.ini");
        // The first question the window asks is answered Yes.
        DialogScript script({QMessageBox::Yes});
        const auto w = openWindow(script);
        w->fned->setText(typed);
        w->Button3->click();
        QVERIFY(testing::waitForOutcome(*w));
        QCOMPARE(script.seen(QStringLiteral("Question")).size(), std::size_t(1));
        QCOMPARE(w->fned->text(), completed);
        const auto errors = script.seen(QStringLiteral("ErrorReporter"));
        QCOMPARE(errors.size(), std::size_t(1));
        QVERIFY2(errors[0].text.contains(QStringLiteral("brak.ini")), qPrintable(errors[0].text));
    }

    // ------------------------------------------------------- first run

    // The script builds the demo database where the default path points,
    // never over an existing file, and the window connects to it on the
    // embedded engine.
    void demoDatabaseOnFirstRun()
    {
        // The script is found relative to the fixtures folder.
        const QString script = qEnvironmentVariable("LACZIB_TEST_FIXTURES")
                               + QStringLiteral("/../../scripts/make-demo-database.sh");
        QTemporaryDir program;
        const QString demo = program.filePath(QStringLiteral("subst_wsk_roze.fb"));

        // Arguments: the program folder to build in and the all-users root to look for a shared
        // file.
        testing::ProgramRun made = runProgram(QStringLiteral("bash"), {script, program.path(), common_->path()});
        QVERIFY2(made.exitCode == 0, qPrintable(made.output));
        QVERIFY(QFileInfo(demo).isFile());
        // Only the database is left in the program folder: no temporary or hidden files.
        QCOMPARE(QDir(program.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("subst_wsk_roze.fb")});

        const QByteArray madeHash = sha1(demo);
        // A second run must not rebuild over the existing file; the unchanged hash shows it was
        // left alone.
        made = runProgram(QStringLiteral("bash"), {script, program.path(), common_->path()});
        QVERIFY2(made.exitCode == 0, qPrintable(made.output));
        QCOMPARE(sha1(demo), madeHash);

        // Reads the demo database directly to check its character set and that the Polish names in
        // it survive.
        const testing::ProgramRun rows = testing::isql(demo, QString(),
                                                       QStringLiteral("select rdb$character_set_name from rdb$database;\n"
                                                                      "select nazwa from substancje order by id;\n"));
        QVERIFY2(rows.output.contains(QStringLiteral("WIN1250")), qPrintable(rows.output));
        QVERIFY2(rows.output.contains(QStringLiteral("Żółć")), qPrintable(rows.output));
        QVERIFY2(rows.output.contains(QStringLiteral("Źdźbło ŁĄKI")), qPrintable(rows.output));

        // With the shared file in the all-users folder the default is that
        // file, so nothing is made beside the program.
        WriteBytes(sharedFile(), "baza");
        QTemporaryDir other;
        made = runProgram(QStringLiteral("bash"), {script, other.path(), common_->path()});
        QVERIFY2(made.exitCode == 0, qPrintable(made.output));
        // The script made nothing at all in the other folder, hidden files included.
        QVERIFY(QDir(other.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

        // A newcomer's first connect: fixed credentials, any password.
        places_.connectionSettingsPath =
            testing::writeConnectionSettings(program.path(), QStringLiteral("SYSDBA"), QStringLiteral("dowolne"));
        // A separate script object, since the name script already holds the demo script's path.
        DialogScript dialogs;
        const auto w = openWindow(dialogs);
        w->fned->setText(demo);
        w->Button3->click();
        QVERIFY(testing::waitForOutcome(*w));
        const auto errors = dialogs.seen(QStringLiteral("ErrorReporter"));
        // The condition keeps front() from being called on an empty list when there is no error.
        QVERIFY2(errors.empty(), errors.empty() ? "" : qPrintable(errors.front().text));
        const auto notices = dialogs.seen(QStringLiteral("Notice"));
        QCOMPARE(notices.size(), std::size_t(1));
        QCOMPARE(notices[0].text, QStringLiteral("OK. Łączenie się powiodło"));
        // Disconnects and waits for it to finish before the temporary folders go away.
        w->Button4->click();
        QVERIFY(testing::waitForOutcome(*w));
    }
};

LACZIB_TEST_MAIN(TestPathSetting)
#include "tst_pathsetting.moc"

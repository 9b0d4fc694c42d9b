// The database path of the real main window: loaded at start from the
// settings file or the default, saved, chosen in the real file dialog; and
// the demo database that makes a first connect work.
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
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using testing::DialogScript;

namespace {

const QByteArray kBom("\xEF\xBB\xBF");
const QString kSaved = QStringLiteral("ścieżka do bazy została zapisana");

using testing::FileBytes;
using testing::WriteBytes;

QByteArray fixtureBytes(const QString& name)
{
    return FileBytes(qEnvironmentVariable("LACZIB_TEST_FIXTURES") + QLatin1Char('/') + name);
}

QString programDefault()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/subst_wsk_roze.fb");
}

// Runs a command to its end (at most a minute); its exit code and output.
struct Run {
    int exitCode = -1;
    QString output;
};
Run run(const QString& program, const QStringList& args, const QByteArray& input = {})
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return {-1, program + QStringLiteral(" did not start")};
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(5000);
        return {-1, program + QStringLiteral(" did not finish")};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

QByteArray sha1(const QString& path)
{
    return QCryptographicHash::hash(FileBytes(path), QCryptographicHash::Sha1);
}

// What the browse command's dialog looked like when it opened.
struct SeenFileDialog {
    bool seen = false;
    bool ownedByWindow = false;
    bool nonNative = false;
    QStringList filters;
    QString activeFilter;
    QString proposedName;
    QString folder;
};

} // namespace

class TstPathSetting : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> home_;
    std::unique_ptr<QTemporaryDir> common_;

    QString settingsFile() const { return home_->path() + QStringLiteral("/TALVEN KD/Merido/merido.ini"); }
    QString sharedFile() const { return common_->path() + QStringLiteral("/TALVEN KD/Merido FB/subst_wsk_roze.fb"); }

    // The window as the program creates it; whatever it shows meanwhile is
    // answered and recorded by the script.
    static std::unique_ptr<TfrmLaczIb> openWindow(DialogScript& script)
    {
        auto w = std::make_unique<TfrmLaczIb>();
        w->show();
        QTest::qWait(0);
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
        qputenv("XDG_CONFIG_HOME", home_->path().toLocal8Bit());
        Bibl::SetCommonDataRootForTesting(common_->path());
    }

    void cleanup() { Bibl::SetCommonDataRootForTesting(QString()); }

    // ------------------------------------------------------------ loading

    void startsWithoutSettingsFile_data()
    {
        QTest::addColumn<QString>("shared"); // what stands at the shared file's path
        QTest::addColumn<bool>("sharedIsDefault");
        QTest::newRow("nothing") << "" << false;
        QTest::newRow("shared file") << "file" << true;
        QTest::newRow("link to a file") << "link" << true;
        QTest::newRow("dangling link") << "dangling" << false;
        QTest::newRow("folder of that name") << "folder" << false;
    }

    void startsWithoutSettingsFile()
    {
        QFETCH(QString, shared);
        QFETCH(bool, sharedIsDefault);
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
        QCOMPARE(DefaultDatabasePath(), w->fned->text());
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
        QTest::newRow("empty value, no default") << QByteArray("[biblioteka]\r\nplik=\r\n") << QString();
        QTest::newRow("no key: the default") << QByteArray("[BIBLIOTEKA]\r\nINNY=x\r\n") << "<shared>";
    }

    void startsFromSettingsFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        WriteBytes(sharedFile(), "baza");
        WriteBytes(settingsFile(), content);
        DialogScript script;
        const auto w = openWindow(script);
        QCOMPARE(w->fned->text(), expected == QLatin1String("<shared>") ? sharedFile() : expected);
        QVERIFY(script.seen().empty());
        QCOMPARE(FileBytes(settingsFile()), content);
    }

    // A settings file that cannot be read goes to the reporter; the window
    // opens all the same.
    void unreadableSettingsFileAtStart()
    {
        QVERIFY(QDir().mkpath(settingsFile()));
        DialogScript script;
        const auto w = openWindow(script);
        const auto errors = script.seen(QStringLiteral("ErrorReporter"));
        QCOMPARE(errors.size(), std::size_t(1));
        QVERIFY2(errors[0].text.startsWith(QStringLiteral("Nie można odczytać pliku %1").arg(settingsFile())),
                 qPrintable(errors[0].text));
        QVERIFY(w->isVisible());
        QCOMPARE(w->fned->text(), QString());
    }

    // ------------------------------------------------------------- saving

    void saveThenRestart_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("quoted path") << QStringLiteral("\"C:\\Bazy\\żółw.fb\"") << QStringLiteral("C:\\Bazy\\żółw.fb");
        QTest::newRow("quotes inside") << QStringLiteral("/srv/\"bazy\"/a.fb") << QStringLiteral("/srv/bazy/a.fb");
        QTest::newRow("server path") << QStringLiteral("192.168.0.11:C:\\ProgramData\\TALVEN KD\\Merido\\subst_wsk_roze.fb")
                                     << QStringLiteral("192.168.0.11:C:\\ProgramData\\TALVEN KD\\Merido\\subst_wsk_roze.fb");
        QTest::newRow("empty box") << QString() << QString();
    }

    void saveThenRestart()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        {
            DialogScript script;
            const auto w = openWindow(script);
            w->fned->setText(typed);
            w->Button2->click();
            const auto notices = script.seen(QStringLiteral("Notice"));
            QCOMPARE(script.seen().size(), std::size_t(1));
            QCOMPARE(notices.size(), std::size_t(1));
            QCOMPARE(notices[0].text, kSaved);
            QCOMPARE(notices[0].title, QStringLiteral("Informacja"));
            QCOMPARE(notices[0].icon, QMessageBox::NoIcon);
            QCOMPARE(notices[0].buttons.size(), 1);
            QCOMPARE(w->fned->text(), typed);
        }
        QCOMPARE(FileBytes(settingsFile()),
                 kBom + QStringLiteral("[BIBLIOTEKA]\r\nPLIK=%1\r\n").arg(stored).toUtf8());

        DialogScript script;
        const auto w = openWindow(script);
        QCOMPARE(w->fned->text(), stored);
        QVERIFY(script.seen().empty());
    }

    void failedSave_data()
    {
        QTest::addColumn<bool>("folderIsFile");
        QTest::addColumn<QString>("typed");
        // The data folder could not be made: a file holds its name.
        QTest::newRow("no data folder") << true << QStringLiteral("/srv/a.fb");
        // The file is in Windows-1250, which has no "ñ".
        QTest::newRow("letter the file cannot hold") << false << QStringLiteral("/srv/Señor.fb");
    }

    void failedSave()
    {
        QFETCH(bool, folderIsFile);
        QFETCH(QString, typed);
        QByteArray before;
        if (folderIsFile) {
            WriteBytes(home_->path() + QStringLiteral("/TALVEN KD"), "plik");
        } else {
            before = fixtureBytes(QStringLiteral("merido-cp1250.ini"));
            WriteBytes(settingsFile(), before);
        }
        DialogScript script;
        const auto w = openWindow(script);
        QVERIFY(script.seen().empty());
        w->fned->setText(typed);
        w->Button2->click();

        const auto errors = script.seen(QStringLiteral("ErrorReporter"));
        QCOMPARE(errors.size(), std::size_t(1));
        QVERIFY(script.seen(QStringLiteral("Notice")).empty());
        if (folderIsFile) {
            QCOMPARE(errors[0].text, QStringLiteral("Unable to write to %1").arg(settingsFile()));
            QVERIFY(!QFileInfo::exists(settingsFile()));
        } else {
            QVERIFY2(errors[0].text.startsWith(QStringLiteral("Nie można zapisać w pliku %1: znaku „ñ”")
                                                   .arg(settingsFile())),
                     qPrintable(errors[0].text));
            QCOMPARE(FileBytes(settingsFile()), before);
        }
        QCOMPARE(w->fned->text(), typed);
    }

    // ----------------------------------------------------------- browsing

    void browse_data()
    {
        QTest::addColumn<QString>("initial");    // the box before; {dir} is a folder with two databases
        QTest::addColumn<QString>("proposed");   // the name the dialog offers
        QTest::addColumn<QString>("choose");     // what the user confirms; empty: cancel
        QTest::newRow("choose another file") << "{dir}/stara.fb" << "stara.fb" << "{dir}/nowa.fb";
        QTest::newRow("cancel") << "{dir}/stara.fb" << "stara.fb" << "";
        QTest::newRow("server path offered whole")
            << "192.168.0.11:C:\\ProgramData\\TALVEN KD\\Merido\\subst_wsk_roze.fb"
            << "192.168.0.11:C:\\ProgramData\\TALVEN KD\\Merido\\subst_wsk_roze.fb" << "";
    }

    void browse()
    {
        QFETCH(QString, initial);
        QFETCH(QString, proposed);
        QFETCH(QString, choose);
        QTemporaryDir dir;
        WriteBytes(dir.filePath(QStringLiteral("stara.fb")), "baza");
        WriteBytes(dir.filePath(QStringLiteral("nowa.fb")), "baza");
        initial.replace(QLatin1String("{dir}"), dir.path());
        choose.replace(QLatin1String("{dir}"), dir.path());

        DialogScript script;
        const auto w = openWindow(script);
        w->fned->setText(initial);
        SeenFileDialog seen;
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
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            auto* buttons = dialog->findChild<QDialogButtonBox*>();
            if (name)
                seen.proposedName = name->text();
            seen.folder = dialog->directory().absolutePath();
            if (choose.isEmpty() || !name || !buttons) {
                dialog->reject();
                return;
            }
            // As the user would: the name typed into its box, then "Open".
            name->setText(choose);
            buttons->button(QDialogButtonBox::Open)->click();
        });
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
        QCOMPARE(w->fned->text(), choose.isEmpty() ? initial : choose);
        // The dialog lived for the one command only.
        QVERIFY(w->findChildren<QFileDialog*>().isEmpty());
        QVERIFY(script.seen().empty());
    }

    // ------------------------------------------------------- first run

    // The script builds the demo database where the default path points,
    // never over an existing file, and the window connects to it on the
    // embedded engine.
    void demoDatabaseOnFirstRun()
    {
        const QString script = qEnvironmentVariable("LACZIB_TEST_FIXTURES")
                               + QStringLiteral("/../../scripts/make-demo-database.sh");
        QTemporaryDir program;
        const QString demo = program.filePath(QStringLiteral("subst_wsk_roze.fb"));

        Run made = run(QStringLiteral("bash"), {script, program.path(), common_->path()});
        QVERIFY2(made.exitCode == 0, qPrintable(made.output));
        QVERIFY(QFileInfo(demo).isFile());
        QCOMPARE(QDir(program.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("subst_wsk_roze.fb")});

        const QByteArray madeHash = sha1(demo);
        made = run(QStringLiteral("bash"), {script, program.path(), common_->path()});
        QVERIFY2(made.exitCode == 0, qPrintable(made.output));
        QCOMPARE(sha1(demo), madeHash);

        const Run rows = run(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-ch"),
                                                         QStringLiteral("UTF8"), demo},
                             "select rdb$character_set_name from rdb$database;\n"
                             "select nazwa from substancje order by id;\n");
        QVERIFY2(rows.output.contains(QStringLiteral("WIN1250")), qPrintable(rows.output));
        QVERIFY2(rows.output.contains(QStringLiteral("Żółć")), qPrintable(rows.output));
        QVERIFY2(rows.output.contains(QStringLiteral("Źdźbło ŁĄKI")), qPrintable(rows.output));

        // With the shared file in the all-users folder the default is that
        // file, so nothing is made beside the program.
        WriteBytes(sharedFile(), "baza");
        QTemporaryDir other;
        made = run(QStringLiteral("bash"), {script, other.path(), common_->path()});
        QVERIFY2(made.exitCode == 0, qPrintable(made.output));
        QVERIFY(QDir(other.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

        // A newcomer's first connect: fixed credentials, any password.
        testing::UseConnectionSettings(program.path(), QStringLiteral("SYSDBA"), QStringLiteral("dowolne"));
        DialogScript dialogs;
        const auto w = openWindow(dialogs);
        w->fned->setText(demo);
        w->Button3->click();
        const auto errors = dialogs.seen(QStringLiteral("ErrorReporter"));
        QVERIFY2(errors.empty(), errors.empty() ? "" : qPrintable(errors.front().text));
        const auto notices = dialogs.seen(QStringLiteral("Notice"));
        QCOMPARE(notices.size(), std::size_t(1));
        QCOMPARE(notices[0].text, QStringLiteral("OK. Łączenie się powiodło"));
        w->Button4->click();
    }
};

LACZIB_TEST_MAIN(TstPathSetting)
#include "tst_pathsetting.moc"

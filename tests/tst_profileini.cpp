// The settings file module against real files: the reading rules of the
// profile functions, the encodings, and writes that change one line only.
#include "core/db/IBDatabase.h"
#include "core/common/Errors.h"
#include "core/common/ProfileIni.h"
#include "core/common/SettingsFile.h"
#include "support/CoreTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using Bibl::TIniFile;

namespace {

// The UTF-8 byte-order mark. Prefixed to content, it makes a file read as UTF-8, as the "cut
// counts characters" row relies on.
const QByteArray kBom("\xEF\xBB\xBF");
const QString kDefault = QStringLiteral("<domyślna>");

// Marks a byte literal as holding Windows-1250 bytes. It does no conversion and copies only up to
// the first NUL byte, so the strings passed to it must not contain one.
QByteArray cp1250(const char* bytes)
{
    return QByteArray(bytes);
}

using testing::FileBytes;
using testing::WriteBytes;

// The message of the Bibl::Error that fn raises; empty when none.
template <class F>
std::optional<QString> errorOf(F&& fn)
{
    // Only Bibl::Error is caught. Any other exception leaves the test function, and Qt Test
    // reports that as a failure.
    try {
        fn();
    } catch (const Bibl::Error& e) {
        return e.message();
    }
    return std::nullopt;
}

// How a child process ended: its exit code, or the signal that ended it.
struct ChildEnd {
    // The defaults {-1, 0} are also what a failed fork or waitpid returns, so the exitCode check
    // in the caller rejects them.
    int exitCode = -1;
    int signal = 0;
};

// Runs fn in a child process whose largest file is bytes, with SIGXFSZ
// doing what it does by default, as in the tool; fn's result is the
// child's exit code. A child that has not ended within a minute is killed.
ChildEnd runUnderFileSizeLimit(rlim_t bytes, const std::function<int()>& fn)
{
    // After fork, the child has its own copy of memory, so the references fn captured still point
    // at valid copies of the test's locals.
    const pid_t pid = ::fork();
    if (pid < 0)
        return {};
    if (pid == 0) {
        // Restores the default action in the child only, so going over the limit would kill the
        // child and never the test runner.
        std::signal(SIGXFSZ, SIG_DFL);
        // Reading the current limits first keeps the hard limit unchanged. Only the soft limit is
        // lowered, and setrlimit fails if bytes is above the hard limit.
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = bytes;
        // Exit code 100 is none of the 0, 1 or 2 that fn returns, so a failed setrlimit shows up
        // as a wrong exit code. _exit skips atexit handlers and stdio flushing that the child
        // inherited from the test process.
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(100);
        ::_exit(fn());
    }
    int status = 0;
    // The loop polls 1200 times, 50 ms apart, which is the one-minute budget: 1200 × 50 ms = 60 s.
    for (int round = 0; round < 1200; ++round) {
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended < 0)
            return {};
        if (ended == pid)
            return WIFEXITED(status) ? ChildEnd{WEXITSTATUS(status), 0} : ChildEnd{-1, WTERMSIG(status)};
        QThread::msleep(50);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    // This is reported as if the child had died of SIGKILL, which fails the caller's signal check.
    return {-1, SIGKILL};
}

// The file type and permission bits at path, links not followed.
mode_t modeOf(const QString& path)
{
    // lstat describes a link itself, not what it points to. A path that cannot be examined yields
    // 0, which matches no real file type.
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

} // namespace

// Each test builds its files in a fresh temporary folder, then checks the bytes on disk, the
// values TIniFile reads back, the error texts, and which entries the folder holds afterwards.
class TestProfileIni : public QObject {
    Q_OBJECT

private:
    // This is replaced in init() before every test. Replacing it destroys the previous
    // QTemporaryDir, which removes that folder and everything left in it.
    std::unique_ptr<QTemporaryDir> dir_;

    // Joins name to the current test's temporary folder. The name may contain subfolders.
    QString path(const QString& name) const { return dir_->filePath(name); }

    // A fixture copied into the test's own folder, so writes never touch it.
    QString fixture(const QString& name) const
    {
        // The fixture folder comes from the environment. An unset variable gives a path starting
        // with '/', and the copy then fails.
        const QString source = qEnvironmentVariable("LACZIB_TEST_FIXTURES") + QLatin1Char('/') + name;
        // Every fixture lands under the same name, merido.ini. Tests that build relative links,
        // such as readOnlyFileIsLeftAlone, rely on that name.
        const QString copy = path(QStringLiteral("merido.ini"));
        // QFile::copy does not overwrite an existing file, so any earlier copy is removed first.
        QFile::remove(copy);
        // qFatal aborts the whole test run, not just this test.
        if (!QFile::copy(source, copy))
            qFatal("missing fixture %s", qPrintable(source));
        // Setting 0644 means that a read-only source fixture does not make later writes fail, and
        // every test starts from the same mode.
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        return copy;
    }

    QStringList folderEntries() const
    {
        // Hidden entries are included, so any extra file a save leaves behind (a dot-named
        // temporary, for example) makes the comparisons against the expected list fail.
        return QDir(dir_->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

private slots:
    // Qt Test calls init() before each test function, and before each data row of a data-driven
    // test, so no test sees another's files.
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }

    // ------------------------------------------------------------- reading

    void readsLikeProfileFunctions_data()
    {
        // Each row is raw file bytes and the string ReadString should return for BIBLIOTEKA/PLIK,
        // with kDefault as the default. Rows up to "cut counts characters" find the key; the rest
        // fall back to the default.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");

        const QByteArray sec("[BIBLIOTEKA]\r\n");
        QTest::newRow("mixed case") << QByteArray("[bIbLiOtEkA]\r\npLiK=a\r\n") << "a";
        // Spaces and tabs are trimmed around the section name, the key and the value. Blanks
        // inside the value, like the one in "x y", stay.
        QTest::newRow("blanks around names and value")
            << QByteArray("  [ BIBLIOTEKA ]  \r\n \t PLIK \t=  \t/x y.fb \t \r\n") << "/x y.fb";
        QTest::newRow("double quotes") << sec + "PLIK=\"C:\\a b\\c.fb\"" << "C:\\a b\\c.fb";
        QTest::newRow("single quotes") << sec + "PLIK='c.fb'" << "c.fb";
        // Trimming happens before the quotes are removed, so the outer blanks go but the ones
        // inside the quotes are kept.
        QTest::newRow("blanks inside quotes stay") << sec + "PLIK= \"  c.fb  \" " << "  c.fb  ";
        // Only one matching pair is stripped, so the doubled quotes leave the inner pair in the
        // value.
        QTest::newRow("one pair only") << sec + "PLIK=\"\"c.fb\"\"" << "\"c.fb\"";
        QTest::newRow("unmatched quotes stay") << sec + "PLIK=\"c.fb'" << "\"c.fb'";
        QTest::newRow("lone quote stays") << sec + "PLIK=\"" << "\"";
        // A key with an empty value returns the empty string, not the default. Only an absent key
        // gives kDefault.
        QTest::newRow("empty value, no default") << sec + "PLIK=\r\nX=1" << "";
        QTest::newRow("blank value, no default") << sec + "PLIK=  \t " << "";
        QTest::newRow("equals sign in value") << sec + "PLIK=a=b" << "a=b";
        // Key lookup ignores case, and the first match wins. The later "plik=2" is never read.
        QTest::newRow("first of two keys") << sec + "PLIK=1\r\nplik=2\r\n" << "1";
        QTest::newRow("LF line ends") << QByteArray("[BIBLIOTEKA]\nPLIK=lf\nX=1\n") << "lf";
        QTest::newRow("CR line ends") << QByteArray("[BIBLIOTEKA]\rPLIK=cr\rX=1\r") << "cr";
        // The literal is split so that the hex escape stops after 0x81; "\x81b" would be read as a
        // single escape. The unassigned byte becomes U+FFFD instead of ending the read.
        QTest::newRow("unassigned code page byte") << sec + "PLIK=a\x81" "b" << QStringLiteral("a\uFFFDb");
        // 2047 a's plus 3 b's gives 2050 characters, and only the first 2047 are kept.
        QTest::newRow("over 2047 cut") << sec + "PLIK=" + QByteArray(2047, 'a') + "bbb" << QString(2047, u'a');
        // The quoted form is 2049 characters. Cutting before stripping would give a quote and 2046
        // a's, so the expected 2047 a's show the quotes are removed first.
        QTest::newRow("quotes go before the cut")
            << sec + "PLIK=\"" + QByteArray(2047, 'a') + "\"" << QString(2047, u'a');
        // With the mark, the file is UTF-8, and 3000 'ż' take 6000 bytes. The expected 2047 'ż'
        // show the limit is applied to decoded characters.
        QTest::newRow("cut counts characters, not bytes")
            << kBom + sec + QStringLiteral("PLIK=%1").arg(QString(3000, u'ż')).toUtf8() << QString(2047, u'ż');

        QTest::newRow("key in another section") << QByteArray("[INNE]\r\nPLIK=x\r\n[BIBLIOTEKA]\r\nX=1\r\n")
                                                << kDefault;
        QTest::newRow("key before any section") << QByteArray("PLIK=x\r\n[BIBLIOTEKA]\r\n") << kDefault;
        // Section names must match whole, ignoring case, so BIBLIOTEKA2 is not BIBLIOTEKA.
        QTest::newRow("section of a longer name") << QByteArray("[BIBLIOTEKA2]\r\nPLIK=x\r\n") << kDefault;
        // A line starting with ';' is not parsed as a key.
        QTest::newRow("commented out") << sec + ";PLIK=x\r\n" << kDefault;
        QTest::newRow("line without equals sign") << sec + "PLIK\r\n" << kDefault;
        QTest::newRow("empty file") << QByteArray() << kDefault;
    }

    void readsLikeProfileFunctions()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        WriteBytes(path(QStringLiteral("merido.ini")), content);
        // The reader is built from the path alone; the file is read only when ReadString is
        // called.
        const TIniFile ini(path(QStringLiteral("merido.ini")));
        QCOMPARE(ini.ReadString(QStringLiteral("BIBLIOTEKA"), QStringLiteral("PLIK"), kDefault), expected);
    }

    void readsFixtures_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        // The encoding column is what TIniFile::encoding() must report after reading. A file that
        // is neither marked nor valid UTF-8 reports Cp1250, as the garbage rows show.
        QTest::addColumn<Bibl::IniEncoding>("encoding");

        const QString b = QStringLiteral("BIBLIOTEKA");
        const QString p = QStringLiteral("PLIK");
        QTest::newRow("Windows-1250")
            << "merido-cp1250.ini" << b << p
            << QStringLiteral("192.168.0.11:C:\\ProgramData\\TALVEN KD\\Merido FB\\żółć.fb") << Bibl::IniEncoding::Cp1250;
        QTest::newRow("Windows-1250, Polish names") << "merido-cp1250.ini" << QStringLiteral("OGÓLNE")
                                                    << QStringLiteral("ŚCIEŻKA DANYCH")
                                                    << QStringLiteral("C:\\Dane\\Źródła") << Bibl::IniEncoding::Cp1250;
        // Checks that a last line with no line ending is still parsed as a key.
        QTest::newRow("Windows-1250, last line unended")
            << "merido-cp1250.ini" << QStringLiteral("okno") << QStringLiteral("góra") << "20"
            << Bibl::IniEncoding::Cp1250;
        QTest::newRow("UTF-8 with byte-order mark") << "merido-utf8bom.ini" << b << p
                                                    << QStringLiteral("/srv/bazy/źdźbło.fb") << Bibl::IniEncoding::Utf8Bom;
        // The first section header comes right after the mark, so this row checks that the mark
        // does not hide the header.
        QTest::newRow("UTF-8, mark on first section") << "merido-utf8bom.ini" << QStringLiteral("ogólne")
                                                      << QStringLiteral("język") << "polski"
                                                      << Bibl::IniEncoding::Utf8Bom;
        QTest::newRow("UTF-8 without mark") << "merido-utf8.ini" << b << p << QStringLiteral("/home/ala/Żubr/baza.fb")
                                            << Bibl::IniEncoding::Utf8;
        QTest::newRow("garbage") << "garbage.ini" << b << p << kDefault << Bibl::IniEncoding::Cp1250;
        // Bytes that do not parse as lines around a valid section do not stop that section's key
        // from being found.
        QTest::newRow("garbage around the section") << "garbage-with-section.ini" << b << p << "stara"
                                                    << Bibl::IniEncoding::Cp1250;
    }

    void readsFixtures()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QFETCH(Bibl::IniEncoding, encoding);
        // The fixture is copied first, so reading through this->fixture never touches the source
        // tree.
        const TIniFile ini(this->fixture(fixture));
        QCOMPARE(ini.ReadString(section, key, kDefault), expected);
        QCOMPARE(ini.encoding(), encoding);
    }

    void missingFileReadsAsEmpty()
    {
        // The parent folder "brak" does not exist. Reading returns the default instead of raising.
        const TIniFile ini(path(QStringLiteral("brak/merido.ini")));
        QCOMPARE(ini.ReadString(QStringLiteral("BIBLIOTEKA"), QStringLiteral("PLIK"), kDefault), kDefault);
        // A read must not create the missing folder.
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("brak"))));
    }

    // A folder in the file's place can be neither read nor replaced.
    void folderInPlaceOfFile()
    {
        const QString file = path(QStringLiteral("merido.ini"));
        // mkpath makes a directory with the file's name.
        QVERIFY(QDir().mkpath(file));
        TIniFile ini(file);
        const auto readError =
            errorOf([&] { ini.ReadString(QStringLiteral("BIBLIOTEKA"), QStringLiteral("PLIK"), kDefault); });
        QVERIFY(readError);
        // Read errors begin with the Polish "cannot read file" prefix and the path; the reason
        // after the colon is not checked here.
        QVERIFY2(readError->startsWith(QStringLiteral("Nie można odczytać pliku %1: ").arg(file)),
                 qPrintable(*readError));
        const auto writeError =
            errorOf([&] { ini.WriteString(QStringLiteral("BIBLIOTEKA"), QStringLiteral("PLIK"), QStringLiteral("x")); });
        // A failed save gives a fixed English message with the path and nothing else.
        QCOMPARE(writeError.value_or(QString()), QStringLiteral("Unable to write to %1").arg(file));
        // The failed save must not remove or replace the directory.
        QVERIFY(QFileInfo(file).isDir());
    }

    // ------------------------------------------------------------- writing

    // Each fixture gets one line replaced, in its own encoding; every other
    // byte (other sections, comments, LF-only and unended lines, the
    // byte-order mark, binary garbage) must come out as it went in.
    void writeReplacesOneLineOnly_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("oldLine");
        QTest::addColumn<QByteArray>("newLine");

        // oldLine and newLine are the raw bytes of the PLIK line before and after the save. The
        // new line keeps the key's spelling, drops the padding and quotes, and is encoded like the
        // rest of the file.
        QTest::newRow("Windows-1250")
            << "merido-cp1250.ini" << QStringLiteral("D:\\Bazy\\Źdźbło.fb")
            << cp1250("Plik = \"192.168.0.11:C:\\ProgramData\\TALVEN KD\\Merido FB\\\xBF\xF3\xB3\xE6.fb\"\r\n")
            << cp1250("Plik=D:\\Bazy\\\x8F" "d\x9F" "b\xB3o.fb\r\n");
        // The key "pLiK" keeps its case, and the single quotes of the old value are dropped.
        QTest::newRow("UTF-8 with byte-order mark")
            << "merido-utf8bom.ini" << QStringLiteral("/srv/nowa/żółw.fb")
            << QStringLiteral("pLiK='/srv/bazy/źdźbło.fb'\r\n").toUtf8()
            << QStringLiteral("pLiK=/srv/nowa/żółw.fb\r\n").toUtf8();
        // The replaced line ends with CRLF even though the rest of the file keeps its LF endings.
        QTest::newRow("UTF-8 without mark, LF lines")
            << "merido-utf8.ini" << QStringLiteral("/home/ala/Łoś.fb")
            << QStringLiteral("PLIK=/home/ala/Żubr/baza.fb\n").toUtf8()
            << QStringLiteral("PLIK=/home/ala/Łoś.fb\r\n").toUtf8();
        QTest::newRow("garbage around the section")
            << "garbage-with-section.ini" << QStringLiteral("nowa ąę") << QByteArray("PLIK=stara\r\n")
            << cp1250("PLIK=nowa \xB9\xEA\r\n");
    }

    void writeReplacesOneLineOnly()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, value);
        QFETCH(QByteArray, oldLine);
        QFETCH(QByteArray, newLine);
        const QString file = this->fixture(fixture);
        const QByteArray before = FileBytes(file);
        // oldLine must occur exactly once, so that QByteArray::replace below builds precisely the
        // expected file.
        QCOMPARE(before.count(oldLine), 1);

        TIniFile ini(file);
        ini.WriteString(QStringLiteral("BIBLIOTEKA"), QStringLiteral("PLIK"), value);

        QByteArray expected = before;
        expected.replace(oldLine, newLine);
        QCOMPARE(FileBytes(file), expected);
        QCOMPARE(ini.ReadString(QStringLiteral("BIBLIOTEKA"), QStringLiteral("PLIK"), kDefault), value);
        // Only merido.ini may remain, so the save left no temporary or backup file beside it.
        QCOMPARE(folderEntries(), QStringList{QStringLiteral("merido.ini")});
    }

    void writeAddsKeyOrSection_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");

        // The key goes after the section's last non-blank line, comments included. The blank line
        // before [INNE] stays after the new key.
        QTest::newRow("key after the section's last line")
            << QByteArray("[BIBLIOTEKA]\nX=1\n; uwaga\n\n[INNE]\nY=2\n") << "v"
            << QByteArray("[BIBLIOTEKA]\nX=1\n; uwaga\nPLIK=v\r\n\n[INNE]\nY=2\n");
        // The unended header first gets a CRLF, then the key line. The lower-case section name is
        // matched and kept as written.
        QTest::newRow("key after an unended header") << QByteArray("[A]\r\n[biblioteka]") << "v"
                                                     << QByteArray("[A]\r\n[biblioteka]\r\nPLIK=v\r\n");
        // A line with no '=' is not taken as the key, so it stays and a real key line is added
        // after it.
        QTest::newRow("bare key name is no key") << QByteArray("[BIBLIOTEKA]\r\nPLIK\r\n") << "v"
                                                 << QByteArray("[BIBLIOTEKA]\r\nPLIK\r\nPLIK=v\r\n");
        // The existing line is rewritten as "plik=v", with its spelling kept and the blanks around
        // the key and value gone.
        QTest::newRow("key keeps its spelling, loses its padding")
            << QByteArray("[BIBLIOTEKA]\r\n  plik  =  stara  \r\nX=1") << "v"
            << QByteArray("[BIBLIOTEKA]\r\nplik=v\r\nX=1");
        // Before a new section is appended, a last line without an ending gets CRLF, so the header
        // does not join it.
        QTest::newRow("section after an unended last line") << QByteArray("[A]\r\nB=1") << "v"
                                                            << QByteArray("[A]\r\nB=1\r\n[BIBLIOTEKA]\r\nPLIK=v\r\n");
        // The existing LF line is left as it is, and the appended section uses CRLF.
        QTest::newRow("section after an LF line") << QByteArray("[A]\nB=1\n") << "v"
                                                  << QByteArray("[A]\nB=1\n[BIBLIOTEKA]\r\nPLIK=v\r\n");
        QTest::newRow("empty file") << QByteArray() << "v" << QByteArray("[BIBLIOTEKA]\r\nPLIK=v\r\n");
        // A file with only the mark counts as UTF-8, so the new text after the mark is UTF-8.
        QTest::newRow("byte-order mark only") << kBom << QStringLiteral("ż")
                                              << kBom + QStringLiteral("[BIBLIOTEKA]\r\nPLIK=ż\r\n").toUtf8();
        // Writing an empty value keeps "PLIK=" rather than deleting the line.
        QTest::newRow("empty value") << QByteArray("[BIBLIOTEKA]\r\nPLIK=stara\r\n") << ""
                                     << QByteArray("[BIBLIOTEKA]\r\nPLIK=\r\n");
        // Plain ASCII is what the Windows programs write in their code page.
        QTest::newRow("ASCII file takes Windows-1250") << QByteArray("[BIBLIOTEKA]\r\nPLIK=a\r\n")
                                                       << QStringLiteral("żółw")
                                                       << cp1250("[BIBLIOTEKA]\r\nPLIK=\xBF\xF3\xB3w\r\n");
    }

    void writeAddsKeyOrSection()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        const QString file = path(QStringLiteral("merido.ini"));
        WriteBytes(file, before);
        // Each row starts from a file written with WriteBytes, not from a fixture.
        TIniFile ini(file);
        ini.WriteString(QStringLiteral("BIBLIOTEKA"), QStringLiteral("PLIK"), value);
        QCOMPARE(FileBytes(file), after);
        // Reading back with the same object checks that the reader sees the file just written.
        QCOMPARE(ini.ReadString(QStringLiteral("BIBLIOTEKA"), QStringLiteral("PLIK"), kDefault), value);
    }

    // A new file is what the suite's Windows programs write and read:
    // Windows-1250 without a byte-order mark. A value that code page cannot
    // hold is refused, and no file is made.
    void newFileIsWindows1250()
    {
        const QString file = path(QStringLiteral("merido.ini"));
        TIniFile ini(file);
        // Before anything exists on disk, encoding() already reports the code page a new file will
        // get.
        QCOMPARE(ini.encoding(), Bibl::IniEncoding::Cp1250);
        const auto refused = errorOf(
            [&] { ini.WriteString(QStringLiteral("BIBLIOTEKA"), QStringLiteral("PLIK"), QStringLiteral("/srv/Señor.fb")); });
        QVERIFY(refused);
        // The message names the first character that cannot be encoded, its code point and the
        // target encoding.
        QVERIFY2(refused->startsWith(QStringLiteral("Nie można zapisać w pliku %1: znaku „ñ” (U+00F1) nie da się "
                                                    "zapisać w kodowaniu Windows-1250")
                                         .arg(file)),
                 qPrintable(*refused));
        QVERIFY2(refused->endsWith(QStringLiteral("Pliku nie utworzono.")), qPrintable(*refused));
        // A refused write leaves the folder empty, so the encoding check comes before any file is
        // made.
        QVERIFY(folderEntries().isEmpty());

        // The euro sign is accepted here, so the check is against the whole Windows-1250 set, not
        // ASCII.
        ini.WriteString(QStringLiteral("BIBLIOTEKA"), QStringLiteral("PLIK"), QStringLiteral("C:\\Bazy\\żółw €.fb"));
        QCOMPARE(FileBytes(file), cp1250("[BIBLIOTEKA]\r\nPLIK=C:\\Bazy\\\xBF\xF3\xB3w \x80.fb\r\n"));
        QCOMPARE(ini.encoding(), Bibl::IniEncoding::Cp1250);
        // Reading back with lower-case section and key names also checks case-insensitive lookup
        // after a save.
        QCOMPARE(ini.ReadString(QStringLiteral("biblioteka"), QStringLiteral("plik"), kDefault),
                 QStringLiteral("C:\\Bazy\\żółw €.fb"));
    }

    void refusesWhatTheFileCannotHold_data()
    {
        // named is a fragment the refusal message must contain. Each refusal must leave the
        // fixture's bytes and the folder as they were.
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("named");

        QTest::newRow("letter outside Windows-1250") << "merido-cp1250.ini" << QStringLiteral("C:\\Señor\\baza.fb")
                                                     << QStringLiteral("„ñ” (U+00F1) nie da się zapisać w jego "
                                                                       "kodowaniu (Windows-1250)");
        // '€' and the space fit Windows-1250, so the first character the message names is '日'
        // (U+65E5).
        QTest::newRow("outside Windows-1250 in garbage") << "garbage.ini" << QStringLiteral("€ 日本")
                                                         << QStringLiteral("„日” (U+65E5)");
        // A lone surrogate has no UTF-8 form, so even a UTF-8 file cannot hold it. The message
        // names only its code point.
        QTest::newRow("lone surrogate in UTF-8") << "merido-utf8bom.ini" << QString(QChar(0xD800))
                                                 << QStringLiteral("(U+D800) nie da się zapisać w jego kodowaniu "
                                                                   "(UTF-8)");
        QTest::newRow("line break") << "merido-utf8.ini" << QStringLiteral("a\nb")
                                    << QStringLiteral("wartość PLIK zawiera znak końca wiersza");
        // The profile functions would end the value at a NUL.
        QTest::newRow("NUL") << "merido-utf8.ini" << QStringLiteral("/srv/a.fb") + QChar(0) + QStringLiteral("x")
                             << QStringLiteral("wartość PLIK zawiera znak sterujący U+0000 (znak 10)");
        // In "C:\a\tb.fb", the tab follows C, ':', '\' and 'a', so it is character 5.
        QTest::newRow("tab") << "merido-cp1250.ini" << QStringLiteral("C:\\a\tb.fb")
                             << QStringLiteral("wartość PLIK zawiera znak sterujący U+0009 (znak 5)");
        // C1 controls such as U+0085 are refused too, even though UTF-8 can encode them.
        QTest::newRow("C1 control in UTF-8") << "merido-utf8bom.ini" << QStringLiteral("/a\u0085.fb")
                                             << QStringLiteral("wartość PLIK zawiera znak sterujący U+0085 (znak 3)");
        // A value of exactly kMaxSettingsFileSize characters already makes the file, with its
        // other lines, larger than the limit.
        QTest::newRow("larger than a settings file")
            << "merido-cp1250.ini" << QString(qsizetype(Bibl::kMaxSettingsFileSize), u'a')
            << QStringLiteral("miałby ponad %1 bajtów").arg(Bibl::kMaxSettingsFileSize);
    }

    void refusesWhatTheFileCannotHold()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, value);
        QFETCH(QString, named);
        const QString file = this->fixture(fixture);
        const QByteArray before = FileBytes(file);
        TIniFile ini(file);
        const auto error =
            errorOf([&] { ini.WriteString(QStringLiteral("BIBLIOTEKA"), QStringLiteral("PLIK"), value); });
        QVERIFY(error);
        // Refusals use the Polish "cannot write to file" prefix. The generic English message is
        // kept for failures on disk.
        QVERIFY2(error->startsWith(QStringLiteral("Nie można zapisać w pliku %1: ").arg(file)), qPrintable(*error));
        QVERIFY2(error->contains(named), qPrintable(*error));
        // A refused value must not change a single byte of the existing file.
        QCOMPARE(FileBytes(file), before);
        QCOMPARE(folderEntries(), QStringList{QStringLiteral("merido.ini")});
    }

    // The folder cannot exist because a file has its name (the tests run as
    // root, whom permissions do not stop).
    void failedWriteMakesNothing()
    {
        // A regular file takes the folder's name, so the parent folder cannot be created.
        WriteBytes(path(QStringLiteral("TALVEN KD")), "zwykły plik");
        const QString file = path(QStringLiteral("TALVEN KD/merido.ini"));
        TIniFile ini(file);
        const auto error = errorOf([&] {
            ini.WriteString(QStringLiteral("BIBLIOTEKA"), QStringLiteral("PLIK"), QStringLiteral("D:\\nowa.fb"));
        });
        QCOMPARE(error.value_or(QString()), QStringLiteral("Unable to write to %1").arg(file));
        // The blocking file stays the only entry, so nothing is created beside it.
        QCOMPARE(folderEntries(), QStringList{QStringLiteral("TALVEN KD")});
    }

    // The new file does not fit under the process's file-size limit, as on a
    // full disk: the save fails with its message, the old file stays as it
    // was, and the process lives on (SIGXFSZ would end it).
    void fileSizeLimitKeepsOldFile()
    {
        // The limit applies only in the child, so these reads and the checks after it run without
        // it.
        const QString file = fixture(QStringLiteral("merido-cp1250.ini"));
        const QByteArray before = FileBytes(file);
        const QString expected = QStringLiteral("Unable to write to %1").arg(file);
        // Exit code 0: the expected error; 1: another one; 2: none.
        const ChildEnd end = runUnderFileSizeLimit(64, [&] {
            TIniFile ini(file);
            const auto error = errorOf([&] {
                ini.WriteString(QStringLiteral("BIBLIOTEKA"), QStringLiteral("PLIK"), QStringLiteral("D:\\nowa.fb"));
            });
            // The child's result is encoded in its exit code, since nothing else crosses the
            // process boundary back to the parent.
            return error ? (*error == expected ? 0 : 1) : 2;
        });
        // A signal of 0 shows that SIGXFSZ, which is at its default action in the child, did not
        // kill it.
        QCOMPARE(end.signal, 0);
        QCOMPARE(end.exitCode, 0);
        // The old file must be unchanged even though the write in the child failed partway.
        QCOMPARE(FileBytes(file), before);
        QCOMPARE(folderEntries(), QStringList{QStringLiteral("merido.ini")});
    }

    void writeKeepsPermissionsAndLinks()
    {
        const QString target = fixture(QStringLiteral("merido-utf8.ini"));
        // mode is 0640, which differs from the 0644 that fixture() sets, so a save that reset the
        // mode would be caught.
        const auto mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
        QVERIFY(QFile::setPermissions(target, mode));
        const QString link = path(QStringLiteral("dowiazanie.ini"));
        // An absolute link to the fixture. The save goes through the link's name only.
        QVERIFY(QFile::link(target, link));

        TIniFile ini(link);
        ini.WriteString(QStringLiteral("BIBLIOTEKA"), QStringLiteral("PLIK"), QStringLiteral("/nowa.fb"));
        // The link must still be a link, not replaced by a regular file.
        QVERIFY(QFileInfo(link).isSymLink());
        // A fresh reader on the target confirms the new value reached the file the link points to.
        QCOMPARE(TIniFile(target).ReadString(QStringLiteral("BIBLIOTEKA"), QStringLiteral("PLIK"), kDefault),
                 QStringLiteral("/nowa.fb"));
        // Owner, group and others; the "user" bits depend on who runs the test.
        const auto kept = QFile::Permissions(0x7077);
        // The mask keeps only Qt's owner, group and other bits, which compare directly with the
        // bits set above.
        QCOMPARE(QFileInfo(target).permissions() & kept, mode);
    }

    // A file without write permission bits stays as it is for everyone,
    // root included, also when a link leads to it.
    void readOnlyFileIsLeftAlone_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("throughLink");
        // Neither mode has any write bit, so the save must refuse by itself, even for root.
        QTest::newRow("0444") << 0444 << false;
        QTest::newRow("0400 through a link") << 0400 << true;
    }

    void readOnlyFileIsLeftAlone()
    {
        QFETCH(int, mode);
        QFETCH(bool, throughLink);
        const QString target = fixture(QStringLiteral("merido-cp1250.ini"));
        // chmod is called directly so that the exact octal mode from the row is set.
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), mode_t(mode)), 0);
        const QByteArray before = FileBytes(target);
        QString named = target;
        if (throughLink) {
            named = path(QStringLiteral("dowiazanie.ini"));
            // The link's relative target "merido.ini" is resolved from the link's own folder,
            // which is the fixture copy.
            QCOMPARE(::symlink("merido.ini", QFile::encodeName(named).constData()), 0);
        }
        TIniFile ini(named);
        const auto error = errorOf(
            [&] { ini.WriteString(QStringLiteral("BIBLIOTEKA"), QStringLiteral("PLIK"), QStringLiteral("D:\\nowa.fb")); });
        // The message names the path the caller used, the link when there is one.
        QCOMPARE(error.value_or(QString()), QStringLiteral("Unable to write to %1").arg(named));
        QCOMPARE(FileBytes(target), before);
        // modeOf reads the target without following links, so this checks it is still a regular
        // file with the original mode.
        QCOMPARE(modeOf(target), mode_t(S_IFREG | mode));
        // Without a link, only merido.ini may remain; with one, the link and the target.
        QCOMPARE(folderEntries().size(), throughLink ? 2 : 1);
    }

    // A save by root keeps the owner, the group and the permission bits of
    // the file it replaces.
    void saveKeepsOwnerAndMode()
    {
        // Handing the file to another owner needs root, so the test is skipped otherwise.
        if (::geteuid() != 0)
            QSKIP("only root can give a file to another user");
        const QString file = fixture(QStringLiteral("merido-cp1250.ini"));
        const QByteArray name = QFile::encodeName(file);
        // These owner and group ids differ from root's, so a save that created a fresh file as
        // root would change them.
        QCOMPARE(::chown(name.constData(), 4321, 8765), 0);
        // 0604 is an unusual mode, so a default mode on a replacement file would not match it.
        QCOMPARE(::chmod(name.constData(), 0604), 0);
        TIniFile ini(file);
        ini.WriteString(QStringLiteral("BIBLIOTEKA"), QStringLiteral("PLIK"), QStringLiteral("D:\\nowa.fb"));
        QCOMPARE(ini.ReadString(QStringLiteral("BIBLIOTEKA"), QStringLiteral("PLIK"), kDefault),
                 QStringLiteral("D:\\nowa.fb"));
        struct stat st {};
        QCOMPARE(::stat(name.constData(), &st), 0);
        QCOMPARE(st.st_uid, uid_t(4321));
        QCOMPARE(st.st_gid, gid_t(8765));
        // stat follows links; here the name is the regular file, and its type and mode bits must
        // both be unchanged.
        QCOMPARE(st.st_mode, mode_t(S_IFREG | 0604));
    }

    // Only a regular file of a settings file's size is read, whatever stands
    // at the name; anything else is an error naming the file (at once: a
    // FIFO is never waited on, a device never read), and a save leaves it
    // as it is.
    void onlyRegularFilesAreRead_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        // Each row names what stands at merido.ini and the exact reason the read error must give
        // after the path.
        QTest::newRow("FIFO") << "fifo" << "to nie jest zwykły plik, lecz kolejka FIFO.";
        QTest::newRow("link to a FIFO") << "link to fifo" << "to nie jest zwykły plik, lecz kolejka FIFO.";
        QTest::newRow("link to /dev/zero") << "/dev/zero" << "to nie jest zwykły plik, lecz urządzenie.";
        QTest::newRow("link to /dev/urandom") << "/dev/urandom" << "to nie jest zwykły plik, lecz urządzenie.";
        // The reason is the system's text for ELOOP, so it follows the platform's wording.
        QTest::newRow("link loop") << "loop" << Bibl::systemErrorText(ELOOP);
        QTest::newRow("larger than a settings file")
            << "large"
            << QStringLiteral("plik ustawień może mieć najwyżej %1 bajtów, a ten ma więcej.")
                   .arg(Bibl::kMaxSettingsFileSize);
    }

    void onlyRegularFilesAreRead()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        const QString file = path(QStringLiteral("merido.ini"));
        const QByteArray name = QFile::encodeName(file);
        // Fifo is only created for the FIFO rows; it stays empty otherwise, and the check below
        // then passes.
        std::optional<testing::Fifo> fifo;
        if (kind == QLatin1String("fifo")) {
            fifo.emplace(file);
        } else if (kind == QLatin1String("link to fifo")) {
            fifo.emplace(path(QStringLiteral("kolejka")));
            // The relative link resolves to "kolejka" in the same folder.
            QCOMPARE(::symlink("kolejka", name.constData()), 0);
        } else if (kind.startsWith(QLatin1Char('/'))) {
            // Rows whose kind starts with '/' link merido.ini to that device path.
            QCOMPARE(::symlink(QFile::encodeName(kind).constData(), name.constData()), 0);
        } else if (kind == QLatin1String("loop")) {
            // Two links pointing at each other, so following them never ends and gives ELOOP.
            QCOMPARE(::symlink("petla.ini", name.constData()), 0);
            QCOMPARE(::symlink("merido.ini", QFile::encodeName(path(QStringLiteral("petla.ini"))).constData()), 0);
        } else {
            QFile large(file);
            // Resizing one byte past the limit makes a file that is too large without writing its
            // content. The file is closed when large goes out of scope.
            QVERIFY(large.open(QIODevice::WriteOnly) && large.resize(Bibl::kMaxSettingsFileSize + 1));
        }
        QVERIFY(!fifo || fifo->made());
        // The entries and the type taken before the read and save are compared afterwards, to show
        // neither changed anything.
        const QStringList entries = folderEntries();
        const mode_t mode = modeOf(file);

        TIniFile ini(file);
        const auto readError =
            errorOf([&] { ini.ReadString(QStringLiteral("BIBLIOTEKA"), QStringLiteral("PLIK"), kDefault); });
        QVERIFY(readError);
        // The read must fail with the exact text, so a FIFO is never opened to wait on and a
        // device is never read.
        QCOMPARE(*readError, QStringLiteral("Nie można odczytać pliku %1: %2").arg(file, reason));
        const auto writeError = errorOf(
            [&] { ini.WriteString(QStringLiteral("BIBLIOTEKA"), QStringLiteral("PLIK"), QStringLiteral("/nowa.fb")); });
        // A save over a non-regular file fails with the generic message and replaces nothing.
        QCOMPARE(writeError.value_or(QString()), QStringLiteral("Unable to write to %1").arg(file));
        QCOMPARE(folderEntries(), entries);
        QCOMPARE(modeOf(file), mode);
        if (kind == QLatin1String("large"))
            QCOMPARE(QFileInfo(file).size(), Bibl::kMaxSettingsFileSize + 1);
    }

    // A save writes through a link and keeps it; a chain of relative links
    // is followed from each link's folder. A link that leads nowhere reads
    // as a missing file, and a save makes the file at its end.
    void saveWritesThroughLinks_data()
    {
        QTest::addColumn<bool>("targetExists");
        // In both rows the folders and links exist; only whether the final file exists differs.
        QTest::newRow("chain of relative links") << true;
        QTest::newRow("dangling link") << false;
    }

    void saveWritesThroughLinks()
    {
        QFETCH(bool, targetExists);
        // Both folders are made first, because the save is expected to create only the file at the
        // end of the chain.
        QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("dane/pod")));
        const QString target = path(QStringLiteral("dane/pod/cel.ini"));
        if (targetExists)
            WriteBytes(target, "[BIBLIOTEKA]\r\nPLIK=stara\r\n");
        // merido.ini -> dane/posredni.ini -> pod/cel.ini
        QCOMPARE(::symlink("dane/posredni.ini", QFile::encodeName(path(QStringLiteral("merido.ini"))).constData()), 0);
        // This relative target is resolved from dane/, giving dane/pod/cel.ini, not pod/cel.ini in
        // the top folder.
        QCOMPARE(::symlink("pod/cel.ini", QFile::encodeName(path(QStringLiteral("dane/posredni.ini"))).constData()), 0);

        TIniFile ini(path(QStringLiteral("merido.ini")));
        QCOMPARE(ini.ReadString(QStringLiteral("BIBLIOTEKA"), QStringLiteral("PLIK"), kDefault),
                 targetExists ? QStringLiteral("stara") : kDefault);
        ini.WriteString(QStringLiteral("BIBLIOTEKA"), QStringLiteral("PLIK"), QStringLiteral("/nowa.fb"));

        QVERIFY(QFileInfo(path(QStringLiteral("merido.ini"))).isSymLink());
        QVERIFY(QFileInfo(path(QStringLiteral("dane/posredni.ini"))).isSymLink());
        // The end of the chain is a regular file in both rows, created by the save in the dangling
        // case.
        QVERIFY(S_ISREG(modeOf(target)));
        // The target is rewritten or created with just the section and key, in CRLF lines.
        QCOMPARE(FileBytes(target), QByteArray("[BIBLIOTEKA]\r\nPLIK=/nowa.fb\r\n"));
        // Only cel.ini may be in dane/pod, so the save left no temporary file beside the target.
        QCOMPARE(QDir(path(QStringLiteral("dane/pod"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("cel.ini")});
    }

    // "Połącz" reads the connection settings the same way: a FIFO in their
    // place is an error naming it, not a wait.
    void connectionSettingsOnlyFromRegularFile()
    {
        const QString file = path(QStringLiteral("polaczenie.ini"));
        testing::Fifo fifo(file);
        QVERIFY(fifo.made());
        // Only the connection settings path is set, and that is all LoadConnectionParams needs to
        // reach the file here.
        Bibl::Places places;
        places.connectionSettingsPath = file;
        // LoadConnectionParams must fail on the FIFO with the same wording as TIniFile, instead of
        // blocking on it.
        const auto error = errorOf([&] { db::LoadConnectionParams(places); });
        QCOMPARE(error.value_or(QString()),
                 QStringLiteral("Nie można odczytać pliku %1: to nie jest zwykły plik, lecz kolejka FIFO.").arg(file));
    }

    // Binary garbage reads as best it can; a save appends its section and
    // keeps every byte of the garbage.
    void garbageSurvivesSave()
    {
        const QString file = fixture(QStringLiteral("garbage.ini"));
        const QByteArray before = FileBytes(file);
        TIniFile ini(file);
        ini.WriteString(QStringLiteral("BIBLIOTEKA"), QStringLiteral("PLIK"), QStringLiteral("nowa ścieżka"));
        const QByteArray after = FileBytes(file);
        // The appended section is encoded in Windows-1250, the encoding the garbage fixture is
        // read as.
        const QByteArray added = cp1250("[BIBLIOTEKA]\r\nPLIK=nowa \x9C" "cie\xBFka\r\n");
        // The original bytes must all be kept as a prefix, so nothing in the garbage was
        // rewritten.
        QVERIFY(after.startsWith(before));
        QVERIFY(after.endsWith(added));
        // At most 2 bytes may sit between the old content and the new section, which is room for
        // the CRLF added to an unended last line.
        QVERIFY(after.size() - before.size() - added.size() <= 2);
        QCOMPARE(ini.ReadString(QStringLiteral("BIBLIOTEKA"), QStringLiteral("PLIK"), kDefault),
                 QStringLiteral("nowa ścieżka"));
    }
};

// The test class is run through the project's own main macro.
LACZIB_TEST_MAIN(TestProfileIni)
#include "tst_profileini.moc"

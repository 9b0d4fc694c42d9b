// The Polish texts of Qt's own dialogs and buttons, read from the widgets Qt
// builds, and the tool's notices, which keep the system's texts.
#include "support/TestSupport.h"

#include "gui/common/DialogTexts.h"
#include "gui/common/Notice.h"
#include "gui/window/laczib_u.h"

#include <QBuffer>
#include <QDialogButtonBox>
#include <QErrorMessage>
#include <QFileDialog>
#include <QImageReader>
#include <QLabel>
#include <QLibraryInfo>
#include <QMetaEnum>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTranslator>
#include <QWizard>

using testing::DialogScript;

namespace {

// Qt's own Polish catalogue comes into play when the system locale is Polish, so tests whose
// expected texts would change check this first.
bool SystemIsPolish()
{
    return QLocale::system().language() == QLocale::Polish;
}

// Looks up the name in QMessageBox's StandardButtons enumerator, so "Yes" gives QMessageBox::Yes.
// An unknown name aborts the run with qFatal, so a misspelled table entry cannot pass silently.
QMessageBox::StandardButton ButtonNamed(const QString& name)
{
    bool ok = false;
    const QMetaObject& mo = QMessageBox::staticMetaObject;
    const int value = mo.enumerator(mo.indexOfEnumerator("StandardButtons")).keyToValue(name.toLatin1(), &ok);
    if (!ok)
        qFatal("no standard button %s", qPrintable(name));
    return static_cast<QMessageBox::StandardButton>(value);
}

// If there is not exactly one push button, the result is e.g. "<2 buttons>", which fails the
// comparison and shows the count.
QString OnlyPushButtonText(QWidget* dialog)
{
    const auto buttons = dialog->findChildren<QPushButton*>();
    return buttons.size() == 1 ? buttons.first()->text() : QStringLiteral("<%1 buttons>").arg(buttons.size());
}

// The text a user reads where Qt shows the given place; "where" is
// "Kind:detail".
QString ShownText(const QString& where)
{
    // section splits at the first colon only. "QGnomeTheme:&OK" gives kind "QGnomeTheme" and
    // detail "&OK", and "QErrorMessage:" gives an empty detail.
    const QString kind = where.section(QLatin1Char(':'), 0, 0);
    const QString detail = where.section(QLatin1Char(':'), 1);
    if (kind == QLatin1String("QMessageBox")) {
        const QMessageBox::StandardButton b = ButtonNamed(detail);
        // The box gets only button b, and the text is read back from the button Qt built for it.
        QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("x"), b);
        return box.button(b)->text();
    }
    if (kind == QLatin1String("QDialogButtonBox")) {
        // The cast reuses QMessageBox's value, which works because Qt gives both StandardButton
        // enums the same values.
        const auto b = static_cast<QDialogButtonBox::StandardButton>(ButtonNamed(detail));
        QDialogButtonBox box(b);
        return box.button(b)->text();
    }
    if (kind == QLatin1String("OldMessageBoxApi")) {
        // Qt's static message box calls of old, whose default button Qt
        // labels itself.
        DialogScript script;
        // The call blocks until the script answers the box. Exactly one recorded box gives its
        // button texts joined by "|". Any other count gives an empty string, which fails the
        // comparison.
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        QMessageBox::information(nullptr, QStringLiteral("t"), QStringLiteral("x"), QString());
        QT_WARNING_POP
        return script.seen().size() == 1 ? script.seen().front().buttons.join(QLatin1Char('|')) : QString();
    }
    if (kind == QLatin1String("QErrorMessage")) {
        QErrorMessage box;
        return OnlyPushButtonText(&box);
    }
    if (kind == QLatin1String("QProgressDialog")) {
        QProgressDialog progress;
        return OnlyPushButtonText(&progress);
    }
    if (kind == QLatin1String("QWizard")) {
        QWizard wizard;
        // HaveHelpButton makes the help button exist, and ClassicStyle keeps the result from
        // depending on the platform's default wizard style.
        wizard.setOption(QWizard::HaveHelpButton);
        wizard.setWizardStyle(QWizard::ClassicStyle);
        return wizard.button(detail == QLatin1String("Help") ? QWizard::HelpButton : QWizard::CancelButton)->text();
    }
    if (kind == QLatin1String("FolderDialog")) {
        QFileDialog dialog;
        // Qt's own widgets exist only in the non-native dialog, which findChild needs. Directory
        // mode switches the labels to their folder texts. detail is the QLabel's object name, e.g.
        // "fileNameLabel".
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::Directory);
        if (detail == QLatin1String("caption"))
            return dialog.windowTitle();
        return dialog.findChild<QLabel*>(detail)->text();
    }
    if (kind == QLatin1String("QImageReader")) {
        // The bytes start with the PNG signature and then hold junk, so the png reader fails and
        // errorString is the shown text. A successful read returns a marker string that fails the
        // comparison.
        QByteArray junk("\x89PNG\r\n\x1a\n-not-a-picture-");
        QBuffer buffer(&junk);
        QImageReader reader(&buffer, "png");
        if (!reader.read().isNull())
            return QStringLiteral("<read a picture>");
        return reader.errorString();
    }
    if (kind == QLatin1String("QGnomeTheme")) {
        // The test platform always has Qt's generic theme; these are the
        // very calls the GNOME theme makes for its buttons.
        return QCoreApplication::translate("QGnomeTheme", detail.toUtf8().constData());
    }
    // qFatal does not return, so there is no fallthrough past an unknown kind.
    qFatal("unknown place %s", qPrintable(where));
}

} // namespace

class TestDialogTexts : public QObject {
    Q_OBJECT
private slots:
    void shownTexts_data();
    void shownTexts();
    void textsOutsideTheTableStayQts();
    void questionButtons();
    void noticesKeepSystemButtons();
    void versionDialogButton();
    void polishCatalogueUnderTheTable();
    void catalogueUnderTable();
};

void TestDialogTexts::shownTexts_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("expected");
    // The row number only goes into the data tag. Places that share a number, such as the five
    // under 7, become separate rows with the same number.
    struct Case {
        int row;
        const char* where;
        const char* expected;
    };
    const Case cases[] = {
        {5, "QMessageBox:Yes", "&Tak"},
        {6, "QMessageBox:No", "&Nie"},
        {7, "QMessageBox:Ok", "&OK"},
        {7, "QDialogButtonBox:Ok", "&OK"},
        {7, "OldMessageBoxApi:", "&OK"},
        {7, "QErrorMessage:", "&OK"},
        {7, "QGnomeTheme:&OK", "&OK"},
        {8, "QMessageBox:Cancel", "&Anuluj"},
        {8, "QGnomeTheme:&Cancel", "&Anuluj"},
        {9, "QMessageBox:Help", "&Pomoc"},
        {12, "QMessageBox:Abort", "Pr&zerwij"},
        {13, "QMessageBox:Retry", "Powtó&rz"},
        {14, "QMessageBox:Ignore", "&Ignoruj"},
        {16, "QMessageBox:NoToAll", "N&ie wszyst."},
        {17, "QMessageBox:YesToAll", "&Tak wszyst."},
        {25, "QImageReader:", "Niepoprawny obraz"},
        {26, "FolderDialog:caption", "Wybierz katalog"},
        {27, "FolderDialog:fileNameLabel", "Nazwa katalogu:"},
        {29, "FolderDialog:lookInLabel", "&Katalogi:"},
        {32, "QProgressDialog:", "Anuluj"},
        {32, "QWizard:Cancel", "Anuluj"},
        {35, "QWizard:Help", "&Pomoc"},
        {36, "QMessageBox:Close", "&Zamknij"},
        {36, "QGnomeTheme:&Close", "&Zamknij"},
    };
    // The tag reads, for example, "row 7 QMessageBox:Ok".
    for (const Case& c : cases)
        QTest::addRow("row %d %s", c.row, c.where) << QString::fromUtf8(c.where) << QString::fromUtf8(c.expected);
}

void TestDialogTexts::shownTexts()
{
    QFETCH(QString, where);
    QFETCH(QString, expected);
    QCOMPARE(ShownText(where), expected);
}

void TestDialogTexts::textsOutsideTheTableStayQts()
{
    if (SystemIsPolish())
        QSKIP("Qt's own Polish catalogue answers here on a Polish system");
    // Save and Apply are not in the table, so on a non-Polish system they keep Qt's English texts.
    QCOMPARE(ShownText(QStringLiteral("QMessageBox:Save")), QStringLiteral("Save"));
    QCOMPARE(ShownText(QStringLiteral("QMessageBox:Apply")), QStringLiteral("Apply"));
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // fileTypeLabel is not in the table in any mode.
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("fileTypeLabel"))->text(), QStringLiteral("Files of type:"));
    // The folder labels belong to the table only when a folder is picked.
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("fileNameLabel"))->text(), QStringLiteral("File &name:"));
}

void TestDialogTexts::questionButtons()
{
    // The script answers No. The recorded buttons must be the table's "&Tak" and "&Nie" in that
    // order.
    DialogScript script({QMessageBox::No});
    const auto answer = QMessageBox::question(nullptr, QStringLiteral("Pytanie"), QStringLiteral("Czy?"));
    QCOMPARE(answer, QMessageBox::No);
    QCOMPARE(script.seen().size(), size_t(1));
    QCOMPARE(script.seen().front().buttons, QStringList({QStringLiteral("&Tak"), QStringLiteral("&Nie")}));
}

void TestDialogTexts::noticesKeepSystemButtons()
{
    // One script a box: the second box may be built where the first was.
    std::vector<testing::SeenBox> notices, questions;
    {
        DialogScript script({QMessageBox::Ok});
        Bibl::showNotice(nullptr, QStringLiteral("Baza odłączona"));
        // Each script is destroyed at the end of its block, so its records are copied out before
        // that.
        notices = script.seen(QStringLiteral("Notice"));
    }
    {
        DialogScript script({QMessageBox::No});
        QVERIFY(!Bibl::askYesNo(nullptr, QStringLiteral("Dopisać?")));
        questions = script.seen(QStringLiteral("Question"));
    }
    QCOMPARE(notices.size(), size_t(1));
    QCOMPARE(questions.size(), size_t(1));
    QCOMPARE(notices.front().title, QStringLiteral("Informacja"));
    QCOMPARE(questions.front().title, QStringLiteral("Potwierdzenie"));
    // Notices and questions take their texts from Bibl::systemButtonText, not from the table.
    QCOMPARE(notices.front().buttons, QStringList({Bibl::systemButtonText(QMessageBox::Ok)}));
    QCOMPARE(questions.front().buttons, QStringList({Bibl::systemButtonText(QMessageBox::Yes),
                                                     Bibl::systemButtonText(QMessageBox::No)}));
    // On a Polish system the system's texts would be Polish, so the English values are checked
    // only elsewhere.
    if (!SystemIsPolish()) {
        // The table's "&OK", "&Tak" and "&Nie" are not theirs.
        QCOMPARE(notices.front().buttons, QStringList({QStringLiteral("OK")}));
        QCOMPARE(questions.front().buttons, QStringList({QStringLiteral("&Yes"), QStringLiteral("&No")}));
    }
}

void TestDialogTexts::versionDialogButton()
{
    const testing::TestServer server = testing::TestServer::fromEnvironment();
    // Without the server the test skips rather than fails.
    if (!server.available())
        QSKIP("needs the test server (./test.sh starts one)");
    QTemporaryDir dir;
    Bibl::Places places = Bibl::Places::ofThisProgram();
    places.connectionSettingsPath = testing::writeConnectionSettings(dir.path(), QStringLiteral("SYSDBA"), server.password);
    // The script outlives the window, so every box shown while connecting and showing the version
    // is recorded.
    DialogScript script;
    {
        TfrmLaczIb window(places);
        window.fned->setText(server.tcpPath(server.dialect3()));
        // The connect must finish before InfoBtn is enabled and clicked.
        window.Button3->click();
        QVERIFY(testing::waitForOutcome(window));
        QVERIFY(window.InfoBtn->isEnabled());
        window.InfoBtn->click();
        QVERIFY(testing::waitForOutcome(window));
    }
    const auto errors = script.seen(QStringLiteral("ErrorReporter"));
    // Any error box fails the test, showing the first error's text.
    QVERIFY2(errors.empty(), errors.empty() ? "" : qPrintable(errors.front().text));
    const auto versions = script.seen(QStringLiteral("VersionDialog"));
    QCOMPARE(versions.size(), size_t(1));
    QVERIFY(versions.front().text.startsWith(QStringLiteral("Version:")));
    // The version dialog's single button uses the table's "&OK", unlike the notice checked below.
    QCOMPARE(versions.front().buttons, QStringList({QStringLiteral("&OK")}));
    // The connect notice before it is the system's box.
    const auto notices = script.seen(QStringLiteral("Notice"));
    QCOMPARE(notices.size(), size_t(1));
    QCOMPARE(notices.front().buttons, QStringList({Bibl::systemButtonText(QMessageBox::Ok)}));
}

// Runs catalogueUnderTable in a copy of this test on a Polish system.
void TestDialogTexts::polishCatalogueUnderTheTable()
{
    const QString catalogue = QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_pl.qm");
    if (!QFile::exists(catalogue))
        QSKIP("Qt's Polish catalogue is not installed (Debian: qt6-translations-l10n)");
    // The child runs this same program with only catalogueUnderTable. The locale variables are set
    // there, not in this process.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // All three variables are set to Polish, so whichever one the locale lookup reads, it gives
    // Polish.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("pl_PL.UTF-8"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("pl_PL.UTF-8"));
    env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("pl"));
    child.setProcessEnvironment(env);
    // Merging the channels puts the child's whole log into the failure message.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("catalogueUnderTable")});
    QVERIFY(child.waitForFinished(120000));
    const QString output = QString::fromUtf8(child.readAll());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
    // A QSKIP in the child, such as when the Polish locale is not available, still exits with 0.
    // Only the PASS line proves the test actually ran.
    QVERIFY2(output.contains(QStringLiteral("PASS   : TestDialogTexts::catalogueUnderTable()")), qPrintable(output));
}

void TestDialogTexts::catalogueUnderTable()
{
    // This test runs only in the Polish child process.
    if (!SystemIsPolish())
        QSKIP("runs in the Polish copy started by polishCatalogueUnderTheTable");
    QTranslator catalogue;
    // qtbase_pl is loaded for the system locale from Qt's translations directory. A failed load
    // fails the test.
    QVERIFY(catalogue.load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
    // Texts the table leaves out come from Qt's catalogue...
    const QString filesOfType = catalogue.translate("QFileDialog", "Files of type:");
    // The string must really be translated, or the label comparison below would prove nothing.
    QVERIFY(!filesOfType.isEmpty() && filesOfType != QLatin1String("Files of type:"));
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("fileTypeLabel"))->text(), filesOfType);
    QCOMPARE(ShownText(QStringLiteral("QMessageBox:Save")), catalogue.translate("QPlatformTheme", "Save"));
    // ...and the table's rows win over the catalogue's own Polish.
    QVERIFY(catalogue.translate("QFileDialog", "Find Directory") != QLatin1String("Wybierz katalog"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Wybierz katalog"));
    // Likewise, "&OK" differs from the catalogue's translation, so reading "&OK" from a
    // QMessageBox shows the table wins there too.
    QVERIFY(catalogue.translate("QPlatformTheme", "OK") != QLatin1String("&OK"));
    QCOMPARE(ShownText(QStringLiteral("QMessageBox:Ok")), QStringLiteral("&OK"));
    // The notices get the catalogue's text, not the table's.
    QCOMPARE(Bibl::systemButtonText(QMessageBox::Ok), catalogue.translate("QPlatformTheme", "OK"));
}

LACZIB_TEST_MAIN(TestDialogTexts)
#include "tst_dialogtexts.moc"

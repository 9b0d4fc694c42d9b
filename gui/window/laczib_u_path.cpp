// The database path setting: loading it at start, saving and browsing.
#include "gui/window/laczib_u.h"

#include "core/common/Bibl.h"
#include "gui/common/ErrorReporter.h"
#include "gui/common/Notice.h"
#include "core/common/ProfileIni.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

using Bibl::guard;

namespace {

const QString kSection = QStringLiteral("BIBLIOTEKA");
const QString kKey = QStringLiteral("PLIK");
const QString kDatabaseFile = QStringLiteral("subst_wsk_roze.fb");

// The settings file in the per-user data folder (asking for the folder
// creates it when missing).
QString settingsFileName(const Bibl::Places& places)
{
    return places.UserDataFolder() + QStringLiteral("merido.ini");
}

} // namespace

QString DefaultDatabasePath(const Bibl::Places& places)
{
    const QString shared =
        Bibl::includeTrailingPathDelimiter(Bibl::includeTrailingPathDelimiter(places.CommonDataFolder())
                                           + QDir::toNativeSeparators(QStringLiteral("TALVEN KD/Merido FB")))
        + kDatabaseFile;
    // isFile() follows links, and a folder of that name is no database.
    if (QFileInfo(shared).isFile())
        return shared;
    return places.ProgramFolder() + kDatabaseFile;
}

QString SavedDatabasePath(const Bibl::Places& places)
{
    const Bibl::TIniFile ini(settingsFileName(places));
    return ini.ReadString(kSection, kKey, DefaultDatabasePath(places));
}

void TfrmLaczIb::ConnectPathCommands()
{
    connect(Button2, &QPushButton::clicked, this, guard(this, &TfrmLaczIb::Button2Click));
    connect(OpenBtn, &QPushButton::clicked, this, guard(this, &TfrmLaczIb::OpenBtnClick));
}

void TfrmLaczIb::LoadDatabasePath()
{
    const Bibl::TIniFile ini(settingsFileName(places_));
    const QString defaultPath = DefaultDatabasePath(places_);
    // The default stands until the file says otherwise, so a settings file
    // that cannot be read leaves it in the box while its error is reported.
    fned->setText(defaultPath);
    // A key present with an empty value gives an empty box, not the default.
    fned->setText(ini.ReadString(kSection, kKey, defaultPath));
}

void TfrmLaczIb::Button2Click()
{
    {
        Bibl::TIniFile ini(settingsFileName(places_));
        // The box keeps its quotes; only the stored value loses them.
        ini.WriteString(kSection, kKey, Bibl::StripQuotes(fned->text()));
    }
    Bibl::showNotice(this, QStringLiteral("ścieżka do bazy została zapisana"));
}

void TfrmLaczIb::OpenBtnClick()
{
    QFileDialog dialog(this);
    // Qt's own dialog rather than the desktop's: it looks the same
    // everywhere and answers to the tool's Polish texts.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // The name need not exist: the box may hold a path the user completes.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({QStringLiteral("Pliki Firebird (*.fb*)"), QStringLiteral("Wszystkie pliki (*)")});
    dialog.selectFile(fned->text());
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QStringList chosen = dialog.selectedFiles();
    if (!chosen.isEmpty())
        fned->setText(QDir::toNativeSeparators(chosen.first()));
}

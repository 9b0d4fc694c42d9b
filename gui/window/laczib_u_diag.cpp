// The page "Diagnoza": the layers to the database in the box checked one by
// one, each step's line as it finishes, the verdict, and the report to hand
// over.
#include "gui/window/laczib_u.h"

#include "core/diag/Diagnosis.h"
#include "gui/common/ErrorReporter.h"

#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QSaveFile>

using Bibl::guard;

namespace {

QString stepLine(const diag::StepResult& step)
{
    const QString time = step.mark == diag::StepMark::Skipped
                             ? QStringLiteral("      ")
                             : QStringLiteral("%1 ms").arg(double(step.elapsed.count()) / 1000.0, 6, 'f', 0);
    // A finding of several lines stays on the step's own line.
    return QStringLiteral("[%1] %2  %3: %4")
        .arg(diag::markText(step.mark), time, step.name,
             QString(step.finding).replace(QLatin1Char('\n'), QLatin1String("; ")));
}

} // namespace

void TfrmLaczIb::ConnectDiagCommands()
{
    Diagnosis1 = new diag::Diagnosis(places_, this);
    Diagnosis1->onStep = [this](const diag::StepResult& step) { DiagMemo->appendPlainText(stepLine(step)); };
    Diagnosis1->onFinished = [this](const diag::DiagnosisResult& result) {
        lastDiagnosis_ = std::make_shared<const diag::DiagnosisResult>(result);
        DiagVerdict->setText(result.verdict);
        DiagnozujBtn->setEnabled(true);
        PrzerwijBtn->setEnabled(false);
        KopiujRaportBtn->setEnabled(true);
        ZapiszRaportBtn->setEnabled(true);
    };
    connect(DiagnozujBtn, &QPushButton::clicked, this, guard(this, &TfrmLaczIb::DiagnozujBtnClick));
    connect(PrzerwijBtn, &QPushButton::clicked, this, guard(this, &TfrmLaczIb::PrzerwijBtnClick));
    connect(KopiujRaportBtn, &QPushButton::clicked, this, guard(this, &TfrmLaczIb::KopiujRaportBtnClick));
    connect(ZapiszRaportBtn, &QPushButton::clicked, this, guard(this, &TfrmLaczIb::ZapiszRaportBtnClick));
}

void TfrmLaczIb::DiagnozujBtnClick()
{
    DiagMemo->clear();
    DiagVerdict->clear();
    DiagnozujBtn->setEnabled(false);
    PrzerwijBtn->setEnabled(true);
    KopiujRaportBtn->setEnabled(false);
    ZapiszRaportBtn->setEnabled(false);
    // The stop button takes the focus the disabled one had.
    PrzerwijBtn->setFocus();
    Diagnosis1->start(fned->text());
}

void TfrmLaczIb::PrzerwijBtnClick()
{
    Diagnosis1->cancel();
    DiagnozujBtn->setFocus();
}

void TfrmLaczIb::KopiujRaportBtnClick()
{
    if (lastDiagnosis_)
        QGuiApplication::clipboard()->setText(diag::formatReport(*lastDiagnosis_));
}

void TfrmLaczIb::ZapiszRaportBtnClick()
{
    if (!lastDiagnosis_)
        return;
    QFileDialog dialog(this);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({QStringLiteral("Pliki tekstowe (*.txt)"), QStringLiteral("Wszystkie pliki (*)")});
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    dialog.selectFile(QStringLiteral("diagnoza.txt"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().first();
    // Written whole or not at all: a half report is worse than none.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Bibl::Error(QStringLiteral("Nie można zapisać raportu do %1: %2").arg(path, file.errorString()));
    file.write(diag::formatReport(*lastDiagnosis_).toUtf8());
    if (!file.commit())
        throw Bibl::Error(QStringLiteral("Nie można zapisać raportu do %1: %2").arg(path, file.errorString()));
}

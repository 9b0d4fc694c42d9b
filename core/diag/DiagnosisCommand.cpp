/*
 * Handles the command-line modes: help, version, and a diagnosis run without a window.
 * runCommandLine chooses the mode from the second argument and rejects extra arguments with exit
 * code 1 and the help text on stderr. For --diagnose it runs a Diagnosis inside a local event
 * loop, prints the report on stdout and returns the diagnosis's exit code.
 */
#include "core/diag/DiagnosisCommand.h"

#include "core/diag/Diagnosis.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>

#include <cstdio>

#ifndef LACZIB_VERSION
// Used when the build does not define the version, so --version then prints "?".
#define LACZIB_VERSION "?"
#endif

namespace diag {

namespace {

// Writes the UTF-8 bytes and flushes at once, so the help, errors and report come out whole and in
// order even when both streams go to one place.
void print(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

QString commandLineHelp(const QString& program)
{
    return QStringLiteral(
               "Użycie: %1 [--diagnose [ŚCIEŻKA] | --help | --version]\n"
               "\n"
               "Bez argumentów otwiera okno programu.\n"
               "\n"
               "  --diagnose [ŚCIEŻKA]  sprawdza krok po kroku połączenie z bazą (ustawienia, biblioteka\n"
               "                        klienta, ścieżka, nazwa serwera, echo ICMP, połączenie TCP,\n"
               "                        przyłączenie, informacje o serwerze i bazie, odczyt tabeli\n"
               "                        substancje, odłączenie) i wypisuje raport; bez ŚCIEŻKI bierze\n"
               "                        ścieżkę zapisaną w merido.ini\n"
               "  --help                ten opis\n"
               "  --version             wersja programu\n"
               "\n"
               "Kody wyjścia --diagnose:\n"
               "  0  baza osiągalna i czytelna\n"
               "  1  błędne wywołanie\n"
               "  2  ustawienia (polaczenie.ini)\n"
               "  3  biblioteka klienta Firebird\n"
               "  4  ścieżka do bazy\n"
               "  5  nazwa serwera (DNS)\n"
               "  6  połączenie TCP z portem serwera\n"
               "  7  przyłączenie do bazy (logowanie, plik, protokół)\n"
               "  8  odczyt bazy (informacje, tabela substancje)\n")
        .arg(program);
}

// For example "prog --diagnose" and "prog -h" go to the command line, while "prog", "prog file"
// and "prog -platform x" open the window.
bool wantsCommandLine(const QStringList& arguments)
{
    // Qt's own options (-platform, -style) have one dash and stay the
    // window's.
    return arguments.size() > 1
           && (arguments.at(1).startsWith(QLatin1String("--")) || arguments.at(1) == QLatin1String("-h"));
}

int runCommandLine(const QStringList& arguments, const Bibl::Places& places,
                   const std::function<QString()>& savedPath)
{
    // Only the file name without its directory, so the help and errors name the program as typed.
    const QString program = QFileInfo(arguments.value(0)).fileName();
    const QString mode = arguments.value(1);
    // Prints the problem and then the full help to stderr, and gives exit code 1 for a wrong call.
    const auto usage = [&](const QString& problem) {
        print(stderr, QStringLiteral("%1: %2\n\n%3").arg(program, problem, commandLineHelp(program)));
        return int(ExitCode::Usage);
    };
    if (mode == QLatin1String("--help") || mode == QLatin1String("-h")) {
        if (arguments.size() > 2)
            return usage(QStringLiteral("--help nie przyjmuje argumentów"));
        print(stdout, commandLineHelp(program));
        return 0;
    }
    if (mode == QLatin1String("--version")) {
        if (arguments.size() > 2)
            return usage(QStringLiteral("--version nie przyjmuje argumentów"));
        print(stdout, QStringLiteral("LaczIb %1\n").arg(QLatin1String(LACZIB_VERSION)));
        return 0;
    }
    if (mode != QLatin1String("--diagnose"))
        return usage(QStringLiteral("nieznana opcja %1").arg(mode));
    if (arguments.size() > 3)
        return usage(QStringLiteral("--diagnose przyjmuje najwyżej jedną ścieżkę"));
    // Without a path argument, the path saved in the settings is asked for only now, after the
    // arguments are checked.
    const QString path = arguments.size() == 3 ? arguments.at(2) : savedPath();

    Diagnosis diagnosis(places);
    QEventLoop loop;
    // Overwritten by onFinished, so 1 stays only if the diagnosis never reports an end.
    int code = int(ExitCode::Usage);
    diagnosis.onFinished = [&](const DiagnosisResult& result) {
        print(stdout, formatReport(result));
        code = int(result.exitCode);
        loop.quit();
    };
    // start may end the whole diagnosis before returning and call onFinished then. running() is
    // false in that case, so the loop is skipped, because a quit() sent before exec() would not
    // stop it.
    diagnosis.start(path);
    // Every step is bounded (the TCP probe, the attach by the tool's own
    // limit), so the loop ends.
    if (diagnosis.running())
        loop.exec();
    return code;
}

} // namespace diag

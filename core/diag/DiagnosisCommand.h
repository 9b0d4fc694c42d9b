#pragma once
// The diagnosis on the command line, without a display: for administrators,
// scripts and remote support.
#include "core/common/Bibl.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace diag {

// The text of --help, exit codes included.
QString commandLineHelp(const QString& program);

// True when the arguments (the program's name first) ask for a mode without
// a window: --diagnose, --help, --version, -h, or any other option of two
// dashes.
bool wantsCommandLine(const QStringList& arguments);

// Runs the mode the arguments ask for and prints to standard output (usage
// errors to standard error); the exit code. savedPath gives the path when
// --diagnose names none. Needs a running application object.
int runCommandLine(const QStringList& arguments, const Bibl::Places& places,
                   const std::function<QString()>& savedPath);

} // namespace diag

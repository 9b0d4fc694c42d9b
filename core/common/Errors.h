#pragma once
// Failures are exceptions that carry the client's or the system's own text;
// only the application-wide reporter (ErrorReporter.h) shows them.
#include <QString>
#include <stdexcept>

namespace Bibl {

class Error : public std::runtime_error {
public:
    explicit Error(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// The operating system's own text for an errno value.
QString systemErrorText(int errorNumber);

// An error of the operating system, with its own text for errno.
class SystemError : public Error {
public:
    SystemError(const QString& context, int errorNumber);
};

} // namespace Bibl

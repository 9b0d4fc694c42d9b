/*
 * Turns an errno value into the system's own text, decoded from the local 8-bit encoding, and
 * builds SystemError's message from it.
 */
#include "core/common/Errors.h"

#include <system_error>

namespace Bibl {

QString systemErrorText(int errorNumber)
{
    return QString::fromLocal8Bit(std::generic_category().message(errorNumber).c_str());
}

// An empty context gives the system's text alone, without a leading ": ".
SystemError::SystemError(const QString& context, int errorNumber)
    : Error(context.isEmpty() ? systemErrorText(errorNumber)
                              : context + QStringLiteral(": ") + systemErrorText(errorNumber))
{
}

} // namespace Bibl

#pragma once
// The connection character set as a query sees it: what the user is told
// when the set is unknown to the system or the statement does not fit in it.
#include "core/common/TextCodec.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace db {

// The converter for the attachment's character set (as given in lc_ctype);
// raises an error when the system cannot convert to and from it.
std::unique_ptr<Bibl::TextCodec> connectionCodec(const QString& firebirdCharset);

// The statement text in the connection character set; a character the set
// cannot hold is an error naming the character and where it stands in the
// statement, raised before anything goes to the server.
QByteArray statementText(const Bibl::TextCodec& codec, const QString& sql);

} // namespace db

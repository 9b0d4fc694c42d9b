#pragma once
// One column of a result, as the server describes it, and where one of its
// values lies among the rows kept. A column's description is a plain value:
// it travels with the rows wherever they are handed.
#include <QString>

#include <cstddef>

namespace db {

struct Field {
    QString name; // the alias: the title the result gives the column
    short sqlType = 0; // without the nullable bit
    short sqlScale = 0;
    short sqlSubType = 0;
    short sqlLen = 0;
    bool binary = false; // OCTETS text or a blob other than text: shown in hex
    bool numeric = false; // right-aligned in the grid
};

// One value's bytes, as the server gave them (a VARCHAR without its length);
// no data for NULL.
struct ValueRef {
    const char* data = nullptr;
    size_t size = 0;
    bool isNull() const { return data == nullptr; }
};

} // namespace db

#include "engine/sqlite/data_change.h"

#include <initializer_list>

namespace engine::sqlite {
namespace {

// The first word of text, past blanks and comments.
QByteArray firstWord(const QByteArray& text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
            ++i;
        } else if (c == '-' && i + 1 < n && text[i + 1] == '-') {
            while (i < n && text[i] != '\n')
                ++i;
        } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            const qsizetype end = text.indexOf("*/", i + 2);
            i = end < 0 ? n : end + 2;
        } else {
            break;
        }
    }
    qsizetype end = i;
    while (end < n &&
           ((text[end] >= 'A' && text[end] <= 'Z') || (text[end] >= 'a' && text[end] <= 'z')))
        ++end;
    return text.mid(i, end - i);
}

bool changesRows(const QByteArray& word) {
    for (const char* name : {"INSERT", "UPDATE", "DELETE", "REPLACE", "WITH"}) {
        if (sqlite3_stricmp(word.constData(), name) == 0)
            return true;
    }
    return false;
}

// Whether nothing but blanks, comments and empty statements begins at tail.
bool nothingFollows(sqlite3* db, const char* tail, const char* end) {
    while (tail < end) {
        sqlite3_stmt* stmt = nullptr;
        const char* from = tail;
        const int rc = sqlite3_prepare_v2(db, from, static_cast<int>(end - from), &stmt, &tail);
        const bool empty = rc == SQLITE_OK && stmt == nullptr;
        sqlite3_finalize(stmt);
        if (!empty)
            return false;
        if (tail <= from)
            return true; // blanks to the end
    }
    return true;
}

} // namespace

bool isLoneDataChange(sqlite3* db, const QByteArray& text) {
    if (!changesRows(firstWord(text)))
        return false;
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    const char* end = text.constData() + text.size();
    const int rc =
        sqlite3_prepare_v2(db, text.constData(), static_cast<int>(text.size()), &stmt, &tail);
    const bool changes = rc == SQLITE_OK && stmt && !sqlite3_stmt_readonly(stmt);
    sqlite3_finalize(stmt);
    return changes && nothingFollows(db, tail, end);
}

} // namespace engine::sqlite

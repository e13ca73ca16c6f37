// The collations the engine offers, registered on every connection. Any thread.
#pragma once

#include <QString>

struct sqlite3;

namespace engine::sqlite {

// Chinese order, case-insensitive, accent-sensitive.
inline const QString kChineseCollation = QStringLiteral("Chinese_PRC_CI_AS");

// The name as the engine spells it when it offers that collation (names are matched without
// regard to case); empty when it offers none of that name.
QString knownCollation(const QString& name);

// Registers every collation on the connection. Throws EngineError when ICU cannot provide one.
void registerCollations(sqlite3* db);

} // namespace engine::sqlite

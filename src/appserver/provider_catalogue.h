// The data module's fixed catalogue of dataset providers: each provider's name, the name of the
// query under it, the query's cursor type, command timeout and preset statement. Any thread.
#pragma once

#include "engine/query.h"

#include <QList>
#include <QString>

namespace appserver {

struct ProviderDefinition {
    QString name;      // what clients send, e.g. dspUser
    QString queryName; // the query under it, e.g. qryUser
    engine::Query::CursorType cursorType = engine::Query::CursorType::Keyset;
    int commandTimeout = 30; // seconds
    QString presetSql;       // run when the client sends no command text; mostly empty
};

// Rows every query reads from the engine at a time.
constexpr int kProviderCacheSize = 1000;

// The 54 providers, in the data module's order.
const QList<ProviderDefinition>& providerCatalogue();

} // namespace appserver

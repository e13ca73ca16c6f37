// Which engine serves a connection string: PostgreSQL when its Provider item names it, the
// embedded engine otherwise. Any thread.
#pragma once

#include <QString>

namespace engine {

// Whether the connection string's provider is the embedded engine's.
bool namesEmbeddedEngine(const QString& connectionString);

} // namespace engine

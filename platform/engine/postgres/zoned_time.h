// A timestamp with time zone as PostgreSQL writes it with DateStyle ISO
// ("2024-02-29 13:45:06.789+05:30"), read as the date and time it is in the application server's
// own time zone, the form every other date and time arrives in. Any thread.
#pragma once

#include <QByteArray>

namespace engine::postgres {

// The local "yyyy-MM-dd HH:mm:ss[.zzz]" of text. Throws EngineError (StatementFailed) for a value
// that no date and time stands for (infinity, a date before the Christian era, text of another
// form).
QByteArray localDateTimeText(const char* text, int length);

} // namespace engine::postgres

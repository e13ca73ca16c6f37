// The status answer ("key: value" lines) as one JSON object for monitoring: each key in lower case
// with "_" for its blanks ("clients now" → "clients_now"), each value a string. Any thread.
#pragma once

#include <QByteArray>
#include <QStringList>

QByteArray statusJson(const QStringList& lines);

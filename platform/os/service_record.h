// The text of one record file of the service registry, shared by the registry's parts: the record's
// fields, valid service names and the start-mode words. Any thread.
#pragma once

#include "os/service_manager.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>

namespace os::service_record {

// Whether name can name a service: not empty, not a path, no control characters.
bool isValidName(const QString& name);

// The start mode a word of a record or a command line means ("auto", "delayed-auto", "demand",
// "disabled", in any case); nullopt for any other word.
std::optional<StartMode> startModeFromWord(const QString& word);

// The "Key=Value" lines of a record, by key in lower case, values trimmed.
QHash<QString, QString> fields(const QByteArray& text);

QByteArray format(const ServiceRecord& record);

} // namespace os::service_record

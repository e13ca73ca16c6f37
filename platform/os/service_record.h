// The text of one record file of the service registry, shared by the registry's parts: the record
// it holds, valid service names and the start-mode words. Any thread.
#pragma once

#include "os/service_manager.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace os::service_record {

// Whether name can name a service: not empty, not a path, no control characters.
bool isValidName(const QString& name);

// The start mode a word of a record or a command line means ("auto", "delayed-auto", "demand",
// "disabled", in any case); nullopt for any other word.
std::optional<StartMode> startModeFromWord(const QString& word);

// The record that a record file's text holds, named name when it names nothing; nullopt when its
// state cannot be read.
std::optional<ServiceRecord> parse(const QByteArray& text, const QString& name);

QByteArray format(const ServiceRecord& record);

} // namespace os::service_record

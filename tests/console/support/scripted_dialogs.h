// Shared by the console window's tests: a scripted answerer that stands in for the user at the
// window's dialogs, for its lifetime. GUI thread only.
#pragma once

#include "console/widgets/dialogs.h"

#include <QList>
#include <QStringList>
#include <optional>

class ScriptedDialogs : public dialogs::Answerer {
public:
    console::MessageButton message(QWidget*, const console::Message& message) override {
        messages.append(message);
        return messageAnswers.isEmpty() ? console::MessageButton::Ok : messageAnswers.takeFirst();
    }
    QString openFile(QWidget*, const QString& title, const QString& folder,
                     const QString& filter) override {
        fileTitles.append(title);
        fileFolders.append(folder);
        fileFilters.append(filter);
        return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
    }
    std::optional<QString> editConnectionString(QWidget*, const QString& start) override {
        editorStarts.append(start);
        return editorAnswers.isEmpty() ? std::nullopt : editorAnswers.takeFirst();
    }

    // What was asked, in order.
    QList<console::Message> messages;
    QStringList fileTitles;
    QStringList fileFolders;
    QStringList fileFilters;
    QStringList editorStarts;
    // The answers, first first; when one runs out: OK, no file, cancel.
    QList<console::MessageButton> messageAnswers;
    QStringList fileAnswers;
    QList<std::optional<QString>> editorAnswers;

private:
    dialogs::ScopedAnswerer installed_{*this};
};

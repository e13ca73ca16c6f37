// Shared by the console's GUI tests: a temporary system root with a program folder, and a scripted
// answerer that stands in for the user at the console's dialogs. GUI thread only.
#pragma once

#include "console/config.h"
#include "console/dialogs.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QTemporaryDir>
#include <functional>
#include <optional>

// A system root (VEVUVEVOD_ROOT) whose install.ini names the vendor, with a folder for drive D:,
// and an empty program folder. Restores the previous root when it ends.
class ConsoleTestSystem {
public:
    explicit ConsoleTestSystem(
        const QString& vendorBaseUrl = QStringLiteral("http://www.example.com"))
        : previousRoot_(qgetenv("VEVUVEVOD_ROOT")) {
        qputenv("VEVUVEVOD_ROOT", root.path().toUtf8());
        QDir(root.path()).mkpath(QStringLiteral("etc/vevuvevod"));
        QDir(root.path()).mkpath(QStringLiteral("var/lib/vevuvevod/drives/d"));
        QFile install(rootPath(QStringLiteral("etc/vevuvevod/install.ini")));
        if (install.open(QIODevice::WriteOnly))
            install.write("[Install]\nVendorBaseUrl=" + vendorBaseUrl.toUtf8() + "\n");
    }
    ~ConsoleTestSystem() { qputenv("VEVUVEVOD_ROOT", previousRoot_); }
    ConsoleTestSystem(const ConsoleTestSystem&) = delete;
    ConsoleTestSystem& operator=(const ConsoleTestSystem&) = delete;

    QString rootPath(const QString& relative) const { return root.filePath(relative); }
    QString programFolder() const { return programDir.path() + u'/'; }
    QString iniPath() const { return programDir.filePath(QStringLiteral("quillan.ini")); }
    Config config() const {
        return Config(programFolder(), os::InstallSettings(), os::DataProtection());
    }
    // The bytes of quillan.ini; empty when there is none.
    QByteArray iniText() const {
        QFile file(iniPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir root;
    QTemporaryDir programDir;

private:
    QByteArray previousRoot_;
};

// Answers the console's dialogs from scripts and records what was asked, for its lifetime.
class ScriptedDialogs : public dialogs::Answerer {
public:
    QMessageBox::StandardButton message(QWidget*, const dialogs::Message& message) override {
        messages.append(message);
        asked();
        return messageAnswers.isEmpty() ? QMessageBox::Ok : messageAnswers.takeFirst();
    }
    QString openFile(QWidget*, const QString& filter) override {
        fileFilters.append(filter);
        asked();
        return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
    }
    std::optional<QString> editConnectionString(QWidget*, const QString& start) override {
        editorStarts.append(start);
        asked();
        return editorAnswers.isEmpty() ? std::nullopt : editorAnswers.takeFirst();
    }

    // What was asked, in order.
    QList<dialogs::Message> messages;
    QStringList fileFilters;
    QStringList editorStarts;
    // The answers, first first; when one runs out: OK, no file, cancel.
    QList<QMessageBox::StandardButton> messageAnswers;
    QStringList fileAnswers;
    QList<std::optional<QString>> editorAnswers;
    // Runs while each question is open, e.g. to look at the console at that moment.
    std::function<void()> whileAsked;

private:
    void asked() {
        if (whileAsked)
            whileAsked();
    }

    dialogs::ScopedAnswerer installed_{*this};
};

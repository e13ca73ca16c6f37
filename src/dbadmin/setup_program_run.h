// One program of the unattended setup (the archiver, the engine's setup program) run to its end
// without holding up the main loop, its outcome told at once: succeeded, or failed with the real
// reason (it could not start, it crashed, its exit code and the end of what it wrote, or it ran
// past its time limit and was ended). Deletes itself once it has told. GUI thread.
#pragma once

#include <QObject>
#include <QProcess>
#include <QTimer>

namespace dbadmin {

class SetupProgramRun : public QObject {
    Q_OBJECT
public:
    // Starts program with arguments at once; what names the step in a failure's reason.
    SetupProgramRun(const QString& program, const QStringList& arguments, const QString& what,
                    QObject* parent);

signals:
    void succeeded();
    void failed(const QString& reason);

private:
    void finish(int exitCode, QProcess::ExitStatus status);
    void fail(const QString& reason);
    // The last lines the program wrote, for the reason.
    QString outputTail() const;

    QProcess process_;
    QTimer limit_;
    QByteArray output_;
    const QString what_;
    bool told_ = false;
};

} // namespace dbadmin

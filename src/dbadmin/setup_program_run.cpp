#include "dbadmin/setup_program_run.h"

#include <chrono>

namespace dbadmin {

namespace {

using namespace std::chrono_literals;

constexpr auto kTimeLimit = 10min;
// What the reason quotes of the program's output at most.
constexpr qsizetype kKeptOutput = 2000;

} // namespace

SetupProgramRun::SetupProgramRun(const QString& program, const QStringList& arguments,
                                 const QString& what, QObject* parent)
    : QObject(parent)
    , what_(what) {
    process_.setProcessChannelMode(QProcess::MergedChannels);
    connect(&process_, &QProcess::readyRead, this, [this] {
        output_ += process_.readAll();
        if (output_.size() > kKeptOutput)
            output_ = output_.right(kKeptOutput);
    });
    connect(&process_, &QProcess::finished, this, &SetupProgramRun::finish);
    connect(&process_, &QProcess::errorOccurred, this, [this, program](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            fail(
                QStringLiteral("%1无法启动：%2（%3）").arg(what_, program, process_.errorString()));
    });
    limit_.setSingleShot(true);
    connect(&limit_, &QTimer::timeout, this, [this] {
        fail(QStringLiteral("%1超过 %2 分钟仍未结束，已终止").arg(what_).arg(kTimeLimit.count()));
        process_.kill();
    });
    limit_.start(kTimeLimit);
    process_.start(program, arguments);
}

void SetupProgramRun::finish(int exitCode, QProcess::ExitStatus status) {
    output_ += process_.readAll();
    if (status == QProcess::CrashExit)
        fail(QStringLiteral("%1异常终止：%2").arg(what_, outputTail()));
    else if (exitCode != 0)
        fail(QStringLiteral("%1失败（退出码 %2）：%3").arg(what_).arg(exitCode).arg(outputTail()));
    else if (!told_) {
        told_ = true;
        emit succeeded();
        deleteLater();
    }
}

void SetupProgramRun::fail(const QString& reason) {
    if (told_)
        return;
    told_ = true;
    emit failed(reason);
    deleteLater();
}

QString SetupProgramRun::outputTail() const {
    const QString text = QString::fromLocal8Bit(output_).trimmed();
    return text.isEmpty() ? QStringLiteral("（无输出）") : text;
}

} // namespace dbadmin

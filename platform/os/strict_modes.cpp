#include "os/strict_modes.h"

#include "os/install_settings.h"
#include "os/program_info.h"
#include "os/system_root.h"

#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

namespace os {

std::optional<QString> unsafeStartPlace(const QStringList& paths) {
    for (const QString& path : paths) {
        struct stat info {};
        if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
            continue;
        const QString mode = QString::number(info.st_mode & 07777, 8).rightJustified(4, u'0');
        if (info.st_mode & (S_IWGRP | S_IWOTH))
            return u"启动被拒绝：%1 可被其所有者以外的用户写入（权限 "
                   u"%2），能写它的人就能决定本服务器"
                   u"运行的程序。请执行 chmod go-w %1 后再启动。"_qs.arg(path, mode);
        if (info.st_uid != 0 && info.st_uid != ::geteuid())
            return u"启动被拒绝：%1 属于用户 %2，既不是 root 也不是运行本服务器的用户，该用户能决定"
                   u"本服务器运行的程序。请将它交给 root 或本服务器的用户后再启动。"_qs.arg(path)
                       .arg(info.st_uid);
    }
    return std::nullopt;
}

QStringList startPlaces() {
    return {SystemRoot::installSettingsFile(),
            InstallSettings().value(QStringLiteral("UpdatePublisherCert")), programFolder()};
}

} // namespace os

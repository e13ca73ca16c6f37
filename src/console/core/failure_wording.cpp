#include "console/core/failure_wording.h"

#include "engine/engine_error.h"

#include <QStringList>
#include <utility>

namespace console {
namespace {

using engine::ErrorCode;

// The engine's failures by their kind.
constexpr std::pair<ErrorCode, const char16_t*> kEngineReasons[] = {
    {ErrorCode::ProviderUnknown, u"连接字符串中的数据提供程序无法识别"},
    {ErrorCode::InstanceUnknown, u"本机没有连接字符串所指的数据库引擎实例"},
    {ErrorCode::ServiceStopped, u"数据库引擎服务未运行或已停止"},
    {ErrorCode::LoginFailed, u"数据库登录失败：用户名或密码不正确"},
    {ErrorCode::ConnectTimeout, u"数据库引擎未在限定时间内接受连接"},
    {ErrorCode::Timeout, u"语句执行超时，已中止"},
    {ErrorCode::NotOpen, u"数据库连接未打开"},
    {ErrorCode::StatementInvalid, u"语句无效"},
    {ErrorCode::PermissionDenied, u"此连接不允许执行数据库管理语句"},
    {ErrorCode::ConstraintViolated, u"修改违反了数据约束"},
    {ErrorCode::DatabaseInUse, u"数据库正被其它连接使用"},
    {ErrorCode::DatabaseExists, u"数据库已存在"},
    {ErrorCode::DatabaseMissing, u"数据库不存在"},
    {ErrorCode::DatabaseUnavailable, u"数据库的数据文件无法打开或已丢失"},
    {ErrorCode::NotBackupOfDatabase, u"备份文件不是该数据库的备份"},
    {ErrorCode::BackupUnreadable, u"备份文件无法读取、不是备份文件或已损坏"},
    {ErrorCode::FileError, u"数据库引擎无法创建或写入文件"},
    {ErrorCode::StatementFailed, u"语句执行失败"},
};

// The signature check of a downloaded server update, by the start of its message.
constexpr std::pair<const char16_t*, const char16_t*> kVerificationReasons[] = {
    {u"No publisher certificate is trusted for server updates",
     u"未设置受信任的发布者证书（安装设置 UpdatePublisherCert）"},
    {u"Cannot read the publisher certificate", u"无法读取发布者证书"},
    {u"The publisher certificate", u"发布者证书文件中没有 PEM 证书"},
    {u"The file carries no signature", u"文件没有签名"},
    {u"The file's signature is cut off or damaged", u"文件的签名不完整或已损坏"},
    {u"The signature does not verify", u"签名校验失败：文件已被改动，或不是受信任的发布者所签"},
    {u"The signature names no signer", u"签名中没有签名者"},
    {u"The signing certificate is not meant for code signing", u"签名证书不是代码签名证书"},
};

} // namespace

QString chineseReason(const os::Error& error) {
    if (const auto* engineError = dynamic_cast<const engine::EngineError*>(&error)) {
        for (const auto& [code, reason] : kEngineReasons) {
            if (code == engineError->code())
                return QString::fromUtf16(reason);
        }
    }
    for (const auto& [english, reason] : kVerificationReasons) {
        if (error.message().startsWith(QString::fromUtf16(english)))
            return QString::fromUtf16(reason);
    }
    return error.message();
}

} // namespace console

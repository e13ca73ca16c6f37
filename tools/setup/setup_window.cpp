/*
 * Shows what will be installed, checks the typed password and runs the install function it was
 * given, reporting through one label. A click on the install button goes through typedPassword(),
 * which either leaves the dialog open for another try or lets install_ run. After that run,
 * successful or not, the dialog can only be closed. The two password fields stay null unless a
 * password is asked for, and the other methods go by that.
 */
#include "setup_window.h"

#include "engine/instance.h"
#include "os/error.h"
#include "os/system_root.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString whatIsInstalled(const QString& instance) {
    return u"将安装数据库引擎实例 "_qs + instance.toUpper() + u"，登录名 sa，以及服务 "_qs +
           engine::engineServiceName(instance) + u" 和 "_qs + engine::agentServiceName(instance) +
           u"（已停止，手动启动）。"_qs;
}

} // namespace

SetupWindow::SetupWindow(const QString& instance, bool asksPassword,
                         std::function<void(const QString&)> install, QWidget* parent)
    : QDialog(parent)
    , install_(std::move(install))
    , message_(new QLabel(this))
    , installButton_(new QPushButton(QStringLiteral("安装"), this))
    , cancelButton_(new QPushButton(QStringLiteral("取消"), this)) {
    setObjectName(QStringLiteral("SetupWindow"));
    setWindowTitle(QStringLiteral("数据库引擎安装"));
    message_->setObjectName(QStringLiteral("MessageLabel"));
    message_->setWordWrap(true);
    message_->setText(whatIsInstalled(instance));
    installButton_->setObjectName(QStringLiteral("InstallButton"));
    installButton_->setDefault(true);
    cancelButton_->setObjectName(QStringLiteral("CancelButton"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(message_);
    if (asksPassword)
        addPasswordFields(layout);
    // Created without a parent; addLayout() below hands it to the window's layout, which then owns
    // it.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(installButton_);
    buttons->addWidget(cancelButton_);
    layout->addLayout(buttons);

    connect(installButton_, &QPushButton::clicked, this, &SetupWindow::installClicked);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
}

void SetupWindow::addPasswordFields(QVBoxLayout* layout) {
    auto* note = new QLabel(u"请设置登录名 sa 的密码。它以加密形式保存在 "_qs +
                                os::SystemRoot::installSettingsFile() + u"。"_qs,
                            this);
    note->setWordWrap(true);
    layout->addWidget(note);
    password_ = new QLineEdit(this);
    password_->setObjectName(QStringLiteral("PasswordEdit"));
    confirmation_ = new QLineEdit(this);
    confirmation_->setObjectName(QStringLiteral("ConfirmationEdit"));
    auto* fields = new QFormLayout;
    for (QLineEdit* edit : {password_, confirmation_})
        edit->setEchoMode(QLineEdit::Password);
    fields->addRow(QStringLiteral("sa 密码："), password_);
    fields->addRow(QStringLiteral("确认密码："), confirmation_);
    layout->addLayout(fields);
}

std::optional<QString> SetupWindow::typedPassword() {
    // No field means that no password is asked for. The empty text is a valid result here and lets
    // the installation go on, unlike nullopt, which stops it.
    if (!password_)
        return QString();
    // Only an empty text is refused; nothing is trimmed, so spaces count as part of the password.
    if (password_->text().isEmpty()) {
        message_->setText(QStringLiteral("请输入 sa 的密码。"));
        return std::nullopt;
    }
    if (password_->text() != confirmation_->text()) {
        message_->setText(QStringLiteral("两次输入的密码不一致，请重新输入。"));
        // Only the repetition is emptied. With "ab1" and "ab2" typed, "ab1" stays in the first
        // field, where the user can keep or change it.
        confirmation_->clear();
        return std::nullopt;
    }
    return password_->text();
}

void SetupWindow::installClicked() {
    const std::optional<QString> password = typedPassword();
    if (!password)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        // Runs directly in the click handler, on the GUI thread, hence the wait cursor around it.
        // installed_ is set only when this returns without throwing, and the program's exit code
        // depends on it.
        install_(*password);
        installed_ = true;
        message_->setText(QStringLiteral("安装完成。"));
    } catch (const os::Error& e) {
        message_->setText(u"安装失败："_qs + e.message());
    }
    QApplication::restoreOverrideCursor();
    // Reached after success and failure alike: one window makes one attempt, and another needs a
    // new start of the program. A refused password returned earlier and leaves the button enabled.
    installButton_->setEnabled(false);
    // Both pointers are null when no password was asked for.
    for (QLineEdit* edit : {password_, confirmation_}) {
        if (edit)
            edit->setEnabled(false);
    }
    cancelButton_->setText(QStringLiteral("关闭"));
    // Drops the constructor's connection to reject(). Left in place, it would run before the new
    // handler, and closing after a successful installation would first reject the dialog.
    disconnect(cancelButton_, nullptr, this, nullptr);
    connect(cancelButton_, &QPushButton::clicked, this,
            [this] { installed_ ? accept() : reject(); });
}

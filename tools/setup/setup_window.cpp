#include "setup_window.h"

#include "engine/instance.h"
#include "os/error.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

SetupWindow::SetupWindow(const QString& instance, std::function<void()> install, QWidget* parent)
    : QDialog(parent)
    , install_(std::move(install))
    , message_(new QLabel(this))
    , installButton_(new QPushButton(QStringLiteral("安装"), this))
    , cancelButton_(new QPushButton(QStringLiteral("取消"), this)) {
    setObjectName(QStringLiteral("SetupWindow"));
    setWindowTitle(QStringLiteral("数据库引擎安装"));
    message_->setObjectName(QStringLiteral("MessageLabel"));
    message_->setWordWrap(true);
    message_->setText(u"将安装数据库引擎实例 "_qs + instance.toUpper() +
                      u"，登录名 sa，以及服务 "_qs + engine::engineServiceName(instance) +
                      u" 和 "_qs + engine::agentServiceName(instance) +
                      u"（已停止，手动启动）。"_qs);
    installButton_->setObjectName(QStringLiteral("InstallButton"));
    installButton_->setDefault(true);
    cancelButton_->setObjectName(QStringLiteral("CancelButton"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(installButton_);
    buttons->addWidget(cancelButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(message_);
    layout->addLayout(buttons);

    connect(installButton_, &QPushButton::clicked, this, &SetupWindow::installClicked);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
}

void SetupWindow::installClicked() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        install_();
        installed_ = true;
        message_->setText(QStringLiteral("安装完成。"));
    } catch (const os::Error& e) {
        message_->setText(u"安装失败："_qs + e.message());
    }
    QApplication::restoreOverrideCursor();
    installButton_->setEnabled(false);
    cancelButton_->setText(QStringLiteral("关闭"));
    disconnect(cancelButton_, nullptr, this, nullptr);
    connect(cancelButton_, &QPushButton::clicked, this,
            [this] { installed_ ? accept() : reject(); });
}

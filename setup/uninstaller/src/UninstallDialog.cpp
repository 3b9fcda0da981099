#include "UninstallDialog.h"

#include "UninstallWork.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace setup {

UninstallDialog::UninstallDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromUtf8(kTitle));
    m_text = new QLabel(QString::fromUtf8(kQuestion), this);
    m_text->setWordWrap(true);
    m_ok = new QPushButton(QString::fromUtf8("确定"), this);
    m_cancel = new QPushButton(QString::fromUtf8("取消"), this);
    // Enter does not confirm a removal by accident.
    m_ok->setAutoDefault(false);
    m_cancel->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(18);
    layout->addWidget(m_text);
    layout->addLayout(buttons);
    setMinimumWidth(380);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

std::string UninstallDialog::ResultCaption() { return "58217托瓦伦提示"; }

std::string UninstallDialog::ResultText(const UninstallResult& result) {
    if (result.filesDeleted && result.everythingGone)
        return "58217托瓦伦已被成功卸载！";
    if (result.filesDeleted)
        return "58217托瓦伦已卸载，但有些文件未能删除，请手动删除：" + result.softwareFolder;
    return "未找到58217托瓦伦的安装目录，程序文件未被删除。";
}

}  // namespace setup

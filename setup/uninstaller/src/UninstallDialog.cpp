/*
 * Builds the confirmation dialog, with the question above a right-aligned OK and Cancel row wired
 * to accept and reject. The static helpers turn an UninstallResult into the closing message.
 * ResultText picks its headline in order: a lock holder, then nothing found, then full or partial
 * removal. A partial removal lists up to ten leftover names and a total, and any game, user-data
 * or browser folder that still exists as a directory is added as kept.
 */
#include "UninstallDialog.h"

#include "UninstallWork.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <sys/stat.h>

#include <algorithm>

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

// The caller owns the returned box and decides when to show it.
std::unique_ptr<QMessageBox> UninstallDialog::ResultBox(const UninstallResult& result) {
    auto box = std::make_unique<QMessageBox>(QMessageBox::Information, QString::fromUtf8(ResultCaption().c_str()),
                                             QString::fromUtf8(ResultText(result).c_str()), QMessageBox::Ok);
    // The folders named can be copied from the box.
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return box;
}

std::string UninstallDialog::ResultCaption() { return "58217托瓦伦提示"; }

std::string UninstallDialog::ResultText(const UninstallResult& result) {
    // Checked first because a locked run also leaves filesDeleted false; in the other order it
    // would read as "not found".
    if (!result.lockedBy.empty())
        return "另一个安装程序正在修改58217托瓦伦（" + result.lockedBy + "），没有删除任何内容。请等它结束后再卸载。";
    if (result.refused || !result.filesDeleted)
        return "未找到58217托瓦伦的安装目录，没有删除任何内容。";
    std::string text = result.everythingGone
                           ? std::string("58217托瓦伦已被成功卸载！")
                           : "58217托瓦伦已卸载，但有些文件未能删除，请手动删除：" + result.softwareFolder;
    // What stayed, by name below that folder, so the user knows what to remove
    // (the first few).
    constexpr size_t kNamed = 10;
    // With 4 names and leftBehindCount 25, four names print, then "……共25项"; with 12 names and a
    // count of 12, ten print and the total follows because 12 > 10.
    for (size_t i = 0; !result.everythingGone && i < result.leftBehind.size() && i < kNamed; ++i)
        text += "\n    " + result.leftBehind[i];
    // Compared with the number actually printed, min(10, size), so the total appears only when
    // some entries went unnamed.
    if (!result.everythingGone && result.leftBehindCount > std::min(kNamed, result.leftBehind.size()))
        text += "\n……共" + std::to_string(result.leftBehindCount) + "项";
    // What stays on purpose, and where, so the user can remove it by hand.
    std::string kept;
    const std::pair<const char*, const std::string*> left[] = {
        {"游戏：", &result.gameFolder}, {"用户数据：", &result.userData}, {"浏览器资料：", &result.browserData}};
    for (const auto& [label, folder] : left) {
        // stat follows links, so a link to a directory counts as kept; a failed stat or a
        // non-directory leaves that line out.
        struct stat st {};
        if (!folder->empty() && stat(folder->c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            kept += std::string("\n") + label + *folder;
    }
    if (!kept.empty())
        text += "\n\n以下内容已保留，如不再需要可手动删除：" + kept;
    return text;
}

}  // namespace setup

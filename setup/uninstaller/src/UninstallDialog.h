#pragma once
// The uninstaller's one question, and the texts it shows when the removal is
// done. A plain Qt dialog: the uninstaller must work on a damaged installation,
// so it uses no skin and no client library. User-interface thread only.
#include <QDialog>

#include <memory>
#include <string>

class QMessageBox;

class QLabel;
class QPushButton;

namespace setup {

struct UninstallResult;

class UninstallDialog : public QDialog {
public:
    static constexpr const char* kTitle = "Tvr_Uninstall";
    static constexpr const char* kQuestion = "感谢您这段时间对我的照顾，您真的不要我了吗？(T.T)";

    explicit UninstallDialog(QWidget* parent = nullptr);

    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }

    // The caption and text of the closing message: success only when every file
    // of the installation is gone; then what was kept on purpose (games, user
    // data, browser profiles) and where.
    static std::string ResultCaption();
    static std::string ResultText(const UninstallResult& result);
    // The closing message box with that caption and text (the caller shows it).
    static std::unique_ptr<QMessageBox> ResultBox(const UninstallResult& result);

private:
    QLabel* m_text;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};

}  // namespace setup

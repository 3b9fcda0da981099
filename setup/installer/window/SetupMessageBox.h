#pragma once
// The installer's own message box: a frameless 420 x 200 box drawn from its
// pictures, with the caption "托瓦伦提示", an icon picked by the caller's flags,
// the text, an OK button whose picture depends on the type and a cancel button.
// Shown modally, it answers 1 when OK was pressed and 0 when it was closed or
// cancelled.
//
// Thread contract: the user-interface thread.
#include <QDialog>

namespace installer {

class SkinImageButton;

class SetupMessageBox : public QDialog {
    Q_OBJECT
public:
    // Type 0: plain OK; 1: OK to go on; 2: OK to install over.
    enum Type { Plain = 0, GoOn = 1, Overwrite = 2 };
    static constexpr const char* kCaption = "托瓦伦提示";

    // Bits 4 to 11 of flags; 0 or above 4 become 4 (no icon).
    static int IconKindFromFlags(unsigned flags);

    SetupMessageBox(int type, const QString& text, unsigned flags, QWidget* parent = nullptr);

    // Shows the box modally: 1 for OK, 0 otherwise.
    static int Show(int type, const QString& text, unsigned flags, QWidget* parent = nullptr);

    int answer() const { return m_answer; }
    int iconKind() const { return m_iconKind; }
    const QString& text() const { return m_text; }
    SkinImageButton* okButton() const { return m_ok; }
    SkinImageButton* cancelButton() const { return m_cancel; }
    SkinImageButton* closeButton() const { return m_close; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Answer(int answer);

    QString m_text;
    int m_iconKind;
    int m_answer = 1;
    SkinImageButton* m_ok = nullptr;
    SkinImageButton* m_cancel = nullptr;
    SkinImageButton* m_close = nullptr;
};

}  // namespace installer

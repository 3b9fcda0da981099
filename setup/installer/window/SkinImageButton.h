#pragma once
// An image button drawn from a vertical strip of four equal rows of one picture:
// normal, hover, pressed, disabled. It shows no text of its own (the picture
// carries it). Its tooltip pops up at once when the mouse enters.
//
// Thread contract: the user-interface thread.
#include <QAbstractButton>
#include <QPixmap>

namespace installer {

class SkinImageButton : public QAbstractButton {
    Q_OBJECT
public:
    enum Row { Normal = 0, Hover = 1, Pressed = 2, Disabled = 3 };

    SkinImageButton(const QString& picture, QWidget* parent);
    void setPicture(const QString& picture);
    void setTipText(const QString& text);
    const QString& tipText() const { return m_tip; }
    // The row the next paint draws, from the button's state.
    Row currentRow() const;
    QSize sizeHint() const override;

signals:
    // The mouse entered or left (the installer's hover notices).
    void hovered(bool inside);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QPixmap m_picture;
    QString m_tip;
    bool m_hover = false;
};

}  // namespace installer

/*
 * Draws the button from a picture split into four equal bands stacked top to bottom. currentRow
 * picks a band from the enabled, down or checked, and hover state, and paintEvent scales that band
 * to fill the widget. Entering and leaving track the hover flag, emit hovered and repaint;
 * entering also shows the tip for 2000 ms when one is set.
 */
#include "SkinImageButton.h"

#include <QEnterEvent>
#include <QPainter>
#include <QToolTip>

namespace installer {

SkinImageButton::SkinImageButton(const QString& picture, QWidget* parent) : QAbstractButton(parent) {
    setPicture(picture);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);  // Enter and Space never press an installer button
}

void SkinImageButton::setPicture(const QString& picture) {
    m_picture = QPixmap(picture);
    update();
}

void SkinImageButton::setTipText(const QString& text) { m_tip = text; }

// The order sets priority: a disabled button draws row 3 even while held down, and a checked
// button draws the pressed row even under the mouse.
SkinImageButton::Row SkinImageButton::currentRow() const {
    if (!isEnabled())
        return Disabled;
    if (isDown() || isChecked())
        return Pressed;
    if (m_hover)
        return Hover;
    return Normal;
}

// The hint is one band: a 120×200 picture gives 120×50.
QSize SkinImageButton::sizeHint() const { return QSize(m_picture.width(), m_picture.height() / 4); }

void SkinImageButton::paintEvent(QPaintEvent*) {
    if (m_picture.isNull())
        return;
    // Integer division: a height of 202 gives bands of 50, so the bottom 2 pixels are never drawn.
    const int rowHeight = m_picture.height() / 4;
    QPainter painter(this);
    painter.drawPixmap(rect(), m_picture, QRect(0, currentRow() * rowHeight, m_picture.width(), rowHeight));
}

void SkinImageButton::enterEvent(QEnterEvent* event) {
    m_hover = true;
    emit hovered(true);
    update();
    if (!m_tip.isEmpty())
        QToolTip::showText(event->globalPosition().toPoint(), m_tip, this, rect(), 2000);
}

void SkinImageButton::leaveEvent(QEvent*) {
    m_hover = false;
    emit hovered(false);
    update();
}

// A double click is one more press.
void SkinImageButton::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

}  // namespace installer

/*
 * Builds the frameless modal box from the compiled-in pictures. The constructor registers the
 * pictures, places the close, OK and cancel picture buttons, and wires each button to Answer.
 * Answer stores the result and ends the exec loop with that same code. paintEvent draws the whole
 * face on every repaint: the background clipped to rounded corners, the caption, one icon cut from
 * the icon strip, and the wrapped text. Show is the entry point: it constructs the box, execs it
 * and reads the answer.
 */
#include "SetupMessageBox.h"

#include "SetupPictures.h"
#include "SkinImageButton.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

namespace installer {

int SetupMessageBox::IconKindFromFlags(unsigned flags) {
    // For example, flags 0x30 gives (0x30 >> 4) & 0xFF = 3, the warning kind, and flags 0x100
    // gives 16, which becomes 4.
    const int kind = static_cast<int>((flags >> 4) & 0xFF);
    return kind == 0 || kind > 4 ? 4 : kind;
}

SetupMessageBox::SetupMessageBox(int type, const QString& text, unsigned flags, QWidget* parent)
    : QDialog(parent), m_text(text), m_iconKind(IconKindFromFlags(flags)) {
    // The ":/setup/" paths used below resolve only once the pictures are registered.
    EnsureSetupPictures();
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QString::fromUtf8(kCaption));
    setFixedSize(420, 200);
    m_close = new SkinImageButton(SetupPicture(144), this);
    // width() is already 420 here, so the button sits at x 397 and is 14 x 14, one row of picture
    // 144's four 14-pixel rows.
    m_close->setGeometry(width() - 23, 11, 14, 14);
    // GoOn picks 156 and Overwrite picks 157; Plain and any other type fall back to 154.
    const int okPicture = type == GoOn ? 156 : type == Overwrite ? 157 : 154;
    m_ok = new SkinImageButton(SetupPicture(okPicture), this);
    m_ok->setGeometry(190, 140, 100, 40);
    m_cancel = new SkinImageButton(SetupPicture(155), this);
    m_cancel->setGeometry(295, 140, 100, 40);
    connect(m_ok, &QAbstractButton::clicked, this, [this] { Answer(1); });
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { Answer(0); });
    connect(m_close, &QAbstractButton::clicked, this, [this] { Answer(0); });
}

int SetupMessageBox::Show(int type, const QString& text, unsigned flags, QWidget* parent) {
    SetupMessageBox box(type, text, flags, parent);
    box.exec();
    return box.answer();
}

// done() ends exec() with the same code, but Show returns m_answer.
void SetupMessageBox::Answer(int answer) {
    m_answer = answer;
    done(answer);
}

void SetupMessageBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 5, 5);
    // The clip keeps the stretched background inside the 5-pixel corners of the translucent
    // window.
    painter.setClipPath(shape);
    painter.drawPixmap(rect(), QPixmap(SetupPicture(152)));
    QFont font = SetupFont(14);
    painter.setFont(font);
    painter.setPen(QColor(0xB5, 0xB5, 0xB5));
    painter.drawText(QRect(30, 8, 300, 22), Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8(kCaption));
    // Kind 4, the fallback, draws no icon. Kinds 1 to 3 index kIconTop, so kind 3 cuts the 30 x 30
    // cell at y 90 of picture 153.
    if (m_iconKind >= 1 && m_iconKind <= 3) {
        static constexpr int kIconTop[] = {0, 60, 90};
        painter.drawPixmap(QPoint(32, 81), QPixmap(SetupPicture(153)), QRect(0, kIconTop[m_iconKind - 1], 30, 30));
    }
    painter.setFont(SetupFont(13));
    painter.setPen(QColor(0xC9, 0xC9, 0xC9));
    painter.drawText(QRect(70, 72, 335, 64), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, m_text);
}

// A press in the top 30 pixels drags the box.
void SetupMessageBox::mousePressEvent(QMouseEvent* event) {
    // windowHandle() is checked because the move is handed to the window system through it.
    if (event->position().y() < 30 && windowHandle())
        windowHandle()->startSystemMove();
    QDialog::mousePressEvent(event);
}

// Escape closes the box as its close button does; Enter presses nothing.
void SetupMessageBox::keyPressEvent(QKeyEvent* event) {
    // The base handler is never called, so no other key reaches QDialog; Escape answers 0 through
    // Answer instead of QDialog's own handling.
    if (event->key() == Qt::Key_Escape)
        Answer(0);
}

}  // namespace installer

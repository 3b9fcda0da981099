#pragma once
// What the kit's opaque drawing handles are made of, and conversions between
// the kit's types and Qt's. Internal to the kit.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>

#include "duilib/UIDefs.h"
#include "duilib/UIString.h"

class QPainter;

namespace DuiLib {

// A device context: a painter that is active for the duration of one paint.
struct HDC__ {
    explicit HDC__(QPainter* p) : painter(p) {}
    HDC handle() { return this; }
    QPainter* painter;
};

struct TImageInfo {
    QImage image;  // ARGB32 premultiplied
    CDuiString sResName;
};

struct TFontInfo {
    QFont font;
    CDuiString sFontName;
    int iSize = 12;
    bool bBold = false;
    bool bUnderline = false;
    bool bItalic = false;
};

inline QPainter* PainterOf(HDC hdc) { return hdc ? hdc->painter : nullptr; }
inline QColor ToQColor(DWORD argb) {
    return QColor::fromRgba(static_cast<QRgb>(argb));
}
inline QRect ToQRect(const RECT& rc) { return QRect(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top); }
inline RECT FromQRect(const QRect& r) { return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }
inline QString ToQString(LPCTSTR text) { return text ? QString::fromWCharArray(text) : QString(); }
inline QString ToQString(const CDuiString& text) { return QString::fromWCharArray(text.GetData(), text.GetLength()); }
inline CDuiString FromQString(const QString& text) { return CDuiString(text.toStdWString()); }

// The family used when a layout names a font this machine does not have.
QString DefaultFontFamily();

}  // namespace DuiLib

/*
 * Draws the kit's graphics with Qt. CDibSection keeps a premultiplied ARGB QImage and lends a
 * device context that wraps a QPainter on it; UpdateLayeredWindow copies such a bitmap into a
 * layered window's image and schedules a repaint. The CRenderEngine methods get the QPainter of an
 * HDC through PainterOf and draw fills, gradients, lines, borders, rounded shapes, text and
 * nine-grid images. The painter has to be released before the image is read, saved or copied,
 * which GetPixel, SaveToFile and UpdateLayeredWindow do first. DrawImageString parses an image
 * description, loads the image through the paint manager and passes clamped source and destination
 * rectangles to DrawImage.
 */
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "ImageString.h"
#include "NativeWindow.h"
#include "RenderContext.h"
#include "duilib/UIManager.h"
#include "duilib/UIRender.h"

namespace DuiLib {

// Picks the first installed family from a fixed list, else Qt's default family. The static local
// computes this only once, on the first call.
QString DefaultFontFamily() {
    static const QString family = [] {
        const QStringList families = QFontDatabase::families();
        for (const char* name : {"WenQuanYi Micro Hei", "WenQuanYi Zen Hei", "Noto Sans CJK SC", "DejaVu Sans"})
            if (families.contains(QLatin1String(name))) return QString::fromLatin1(name);
        return QFont().defaultFamily();
    }();
    return family;
}

// --- CDibSection ------------------------------------------------------------------

struct CDibSection::Impl {
    QImage image;
    // The painter and the dc exist together only between GetDC and ReleaseDC. The dc wraps the
    // painter, so it has to be destroyed first.
    std::unique_ptr<QPainter> painter;
    std::unique_ptr<HDC__> dc;
};

CDibSection::CDibSection(int cx, int cy) : m_impl(std::make_unique<Impl>()) {
    // Negative sizes clamp to zero. That gives a null image, for which GetDC returns null.
    m_impl->image = QImage(std::max(0, cx), std::max(0, cy), QImage::Format_ARGB32_Premultiplied);
    m_impl->image.fill(Qt::transparent);
}

CDibSection::~CDibSection() { ReleaseDC(); }

// Opens a painter on the image on first use. Later calls return the same handle until ReleaseDC.
HDC CDibSection::GetDC() {
    if (m_impl->image.isNull()) return nullptr;
    if (!m_impl->painter) {
        m_impl->painter = std::make_unique<QPainter>(&m_impl->image);
        m_impl->painter->setRenderHint(QPainter::SmoothPixmapTransform);
        m_impl->painter->setRenderHint(QPainter::Antialiasing);
        m_impl->dc = std::make_unique<HDC__>(m_impl->painter.get());
    }
    return m_impl->dc->handle();
}

void CDibSection::ReleaseDC() {
    // The dc is dropped before the painter it points to. Ending the painter completes its drawing
    // on the image.
    m_impl->dc.reset();
    if (m_impl->painter) m_impl->painter->end();
    m_impl->painter.reset();
}

int CDibSection::GetWidth() const { return m_impl->image.width(); }
int CDibSection::GetHeight() const { return m_impl->image.height(); }

// Ends any painting first, so the pixel reflects all drawing so far. Coordinates outside the image
// give 0.
DWORD CDibSection::GetPixel(int x, int y) {
    ReleaseDC();
    if (!m_impl->image.valid(x, y)) return 0;
    return static_cast<DWORD>(m_impl->image.pixel(x, y));
}

bool CDibSection::SaveToFile(LPCTSTR pStrPngFile) {
    ReleaseDC();
    return m_impl->image.save(ToQString(pStrPngFile), "PNG");
}

// Fails unless the handle is a live window with WS_EX_LAYERED. The window gets a copy, so later
// drawing on the bitmap does not change what it shows until the next call.
bool UpdateLayeredWindow(HWND hWnd, const POINT* ptDst, const SIZE* size, CDibSection& bitmap, BYTE alpha) {
    auto* w = detail::NativeWindow::From(hWnd);
    if (!w || !(w->exStyle & WS_EX_LAYERED)) return false;
    bitmap.ReleaseDC();
    QImage image = bitmap.impl()->image.copy();
    // An alpha below 255 redraws the copy at that opacity onto a clear image. For example, 128
    // draws at about 0.5.
    if (alpha < 255 && !image.isNull()) {
        QImage faded(image.size(), QImage::Format_ARGB32_Premultiplied);
        faded.fill(Qt::transparent);
        QPainter p(&faded);
        p.setOpacity(alpha / 255.0);
        p.drawImage(0, 0, image);
        p.end();
        image = faded;
    }
    w->layered = image;
    // A missing point or size is kept through SWP_NOMOVE or SWP_NOSIZE, so the zero cx and cy
    // passed when size is null are not applied.
    if (ptDst || size) {
        RECT rc = w->WindowRect();
        UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
        if (!ptDst) flags |= SWP_NOMOVE;
        if (!size) flags |= SWP_NOSIZE;
        w->SetPos(ptDst ? ptDst->x : rc.left, ptDst ? ptDst->y : rc.top, size ? size->cx : 0, size ? size->cy : 0,
                  flags);
    }
    w->update();
    return true;
}

// --- CRenderEngine ---------------------------------------------------------------

void CRenderEngine::DrawColor(HDC hDC, const RECT& rc, DWORD color) {
    QPainter* p = PainterOf(hDC);
    if (!p || IsRectEmpty(&rc)) return;
    p->fillRect(ToQRect(rc), ToQColor(color));
}

// The last argument is ignored. The gradient runs top to bottom when vertical, else left to right.
void CRenderEngine::DrawGradient(HDC hDC, const RECT& rc, DWORD dwFirst, DWORD dwSecond, bool bVertical, int) {
    QPainter* p = PainterOf(hDC);
    if (!p || IsRectEmpty(&rc)) return;
    QLinearGradient g(rc.left, rc.top, bVertical ? rc.left : rc.right, bVertical ? rc.bottom : rc.top);
    g.setColorAt(0, ToQColor(dwFirst));
    g.setColorAt(1, ToQColor(dwSecond));
    p->fillRect(ToQRect(rc), g);
}

// There is no empty-rectangle check. The line runs from (left, top) to (right, bottom), so a
// horizontal line needs top equal to bottom.
void CRenderEngine::DrawLine(HDC hDC, const RECT& rc, int nSize, DWORD dwPenColor) {
    QPainter* p = PainterOf(hDC);
    if (!p) return;
    p->save();
    p->setPen(QPen(ToQColor(dwPenColor), nSize));
    p->drawLine(rc.left, rc.top, rc.right, rc.bottom);
    p->restore();
}

void CRenderEngine::DrawRect(HDC hDC, const RECT& rc, int nSize, DWORD dwPenColor) {
    QPainter* p = PainterOf(hDC);
    if (!p || nSize <= 0 || IsRectEmpty(&rc)) return;
    const QColor c = ToQColor(dwPenColor);
    const QRect r = ToQRect(rc);
    // Bands inside the rectangle, so that a border never paints outside its control.
    p->fillRect(QRect(r.left(), r.top(), r.width(), nSize), c);
    // QRect::bottom() is top + height - 1. With top 0, height 10 and nSize 2, bottom() is 9 and
    // the band covers rows 8 and 9.
    p->fillRect(QRect(r.left(), r.bottom() - nSize + 1, r.width(), nSize), c);
    // The side bands leave out the top and bottom bands' rows, so no pixel is painted twice.
    p->fillRect(QRect(r.left(), r.top() + nSize, nSize, r.height() - 2 * nSize), c);
    p->fillRect(QRect(r.right() - nSize + 1, r.top() + nSize, nSize, r.height() - 2 * nSize), c);
}

void CRenderEngine::DrawRoundRect(HDC hDC, const RECT& rc, int nSize, int width, int height, DWORD dwPenColor) {
    QPainter* p = PainterOf(hDC);
    if (!p || nSize <= 0 || IsRectEmpty(&rc)) return;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(QPen(ToQColor(dwPenColor), nSize));
    p->setBrush(Qt::NoBrush);
    // A pen is centred on its path, so the rectangle is inset by half the pen width to keep the
    // stroke inside rc. For example, nSize 2 insets each side by 1. width and height are corner
    // diameters, halved into Qt radii.
    const double half = nSize / 2.0;
    QRectF r(rc.left + half, rc.top + half, rc.right - rc.left - nSize, rc.bottom - rc.top - nSize);
    p->drawRoundedRect(r, width / 2.0, height / 2.0);
    p->restore();
}

void CRenderEngine::FillRoundRect(HDC hDC, const RECT& rc, int width, int height, DWORD dwColor) {
    QPainter* p = PainterOf(hDC);
    if (!p || IsRectEmpty(&rc)) return;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(ToQRect(rc)), width / 2.0, height / 2.0);
    p->fillPath(path, ToQColor(dwColor));
    p->restore();
}

namespace {

// Falls back to the manager's default font (index -1), then to the default family at 12 pixels.
QFont FontFor(CPaintManagerUI* pm, int iFont) {
    if (pm) {
        if (const TFontInfo* f = pm->GetFontInfo(iFont)) return f->font;
        if (const TFontInfo* f = pm->GetFontInfo(-1)) return f->font;
    }
    QFont f(DefaultFontFamily());
    f.setPixelSize(12);
    return f;
}

// Centre wins over right, and vertical centre wins over bottom. Word wrap applies only without
// DT_SINGLELINE.
int QtFlags(UINT uStyle) {
    int f = 0;
    if (uStyle & DT_CENTER) f |= Qt::AlignHCenter;
    else if (uStyle & DT_RIGHT) f |= Qt::AlignRight;
    else f |= Qt::AlignLeft;
    if (uStyle & DT_VCENTER) f |= Qt::AlignVCenter;
    else if (uStyle & DT_BOTTOM) f |= Qt::AlignBottom;
    else f |= Qt::AlignTop;
    if (!(uStyle & DT_SINGLELINE) && (uStyle & DT_WORDBREAK)) f |= Qt::TextWordWrap;
    return f;
}

// For single-line text, every line break becomes a space. Eliding to the width happens only in
// that case, and a negative width counts as 0.
QString PrepareText(LPCTSTR text, UINT uStyle, const QFontMetrics& fm, int width) {
    QString s = ToQString(text);
    if (uStyle & DT_SINGLELINE) {
        s.replace(QLatin1String("\r\n"), QLatin1String(" "));
        s.replace(QLatin1Char('\n'), QLatin1Char(' '));
        s.replace(QLatin1Char('\r'), QLatin1Char(' '));
        if (uStyle & DT_END_ELLIPSIS) s = fm.elidedText(s, Qt::ElideRight, std::max(0, width));
    }
    return s;
}

}  // namespace

void CRenderEngine::DrawText(HDC hDC, CPaintManagerUI* pManager, RECT& rc, LPCTSTR pstrText, DWORD dwTextColor,
                             int iFont, UINT uStyle) {
    // Empty or null text measures as a zero-size rectangle at rc's top-left and draws nothing.
    if (!pstrText || !*pstrText) {
        if (uStyle & DT_CALCRECT) {
            rc.right = rc.left;
            rc.bottom = rc.top;
        }
        return;
    }
    const QFont font = FontFor(pManager, iFont);
    const QFontMetrics fm(font);
    const int width = rc.right - rc.left;
    const QString s = PrepareText(pstrText, uStyle, fm, width);
    if (uStyle & DT_CALCRECT) {
        // Wrapping text is measured at rc's width. Otherwise the width is 100000, so the line does
        // not wrap. The vertical alignment is dropped so that the measured box starts at the top.
        const int w = (uStyle & DT_WORDBREAK) && !(uStyle & DT_SINGLELINE) && width > 0 ? width : 100000;
        QRect r = fm.boundingRect(QRect(0, 0, w, 100000), QtFlags(uStyle) & ~(Qt::AlignVCenter | Qt::AlignBottom), s);
        rc.right = rc.left + r.width();
        rc.bottom = rc.top + r.height();
        return;
    }
    QPainter* p = PainterOf(hDC);
    if (!p || IsRectEmpty(&rc)) return;
    p->save();
    p->setFont(font);
    p->setPen(ToQColor(dwTextColor));
    // The clip keeps text that does not fit from drawing outside rc.
    p->setClipRect(ToQRect(rc), Qt::IntersectClip);
    p->drawText(ToQRect(rc), QtFlags(uStyle), s);
    p->restore();
}

// The HDC is unused. Measuring in a 100000-wide box means DT_WORDBREAK text barely wraps, and
// ellipsis trimming applies at that width.
SIZE CRenderEngine::GetTextSize(HDC, CPaintManagerUI* pManager, LPCTSTR pstrText, int iFont, UINT uStyle) {
    RECT rc{0, 0, 100000, 100000};
    DrawText(nullptr, pManager, rc, pstrText, 0, iFont, uStyle | DT_CALCRECT);
    return SIZE{rc.right - rc.left, rc.bottom - rc.top};
}

void CRenderEngine::DrawImage(HDC hDC, const TImageInfo* pImage, const RECT& rc, const RECT& rcPaint,
                              const RECT& rcBmpPart, const RECT& rcCorners, BYTE uFade, bool hole, bool xtiled,
                              bool ytiled) {
    QPainter* p = PainterOf(hDC);
    if (!p || !pImage || pImage->image.isNull() || IsRectEmpty(&rc) || IsRectEmpty(&rcBmpPart)) return;
    RECT clip;
    // Draws nothing when the target does not meet the paint rectangle. All drawing is clipped to
    // their intersection.
    if (!IntersectRect(&clip, &rc, &rcPaint)) return;
    const QImage& img = pImage->image;
    p->save();
    p->setClipRect(ToQRect(clip), Qt::IntersectClip);
    // The fade scales the painter's current opacity: 255 leaves it as is, 128 roughly halves it.
    p->setOpacity(p->opacity() * uFade / 255.0);
    p->setRenderHint(QPainter::SmoothPixmapTransform);

    const int sl = rcBmpPart.left, st = rcBmpPart.top, sr = rcBmpPart.right, sb = rcBmpPart.bottom;
    // Corners never exceed half of the source or the destination.
    const int cl = std::clamp<int>(rcCorners.left, 0, std::min((sr - sl) / 2, (rc.right - rc.left) / 2));
    const int cr = std::clamp<int>(rcCorners.right, 0, std::min((sr - sl) / 2, (rc.right - rc.left) / 2));
    const int ct = std::clamp<int>(rcCorners.top, 0, std::min((sb - st) / 2, (rc.bottom - rc.top) / 2));
    const int cb = std::clamp<int>(rcCorners.bottom, 0, std::min((sb - st) / 2, (rc.bottom - rc.top) / 2));

    // Skips empty pieces. A tiled piece repeats at its natural size along each tiled axis,
    // starting at the piece's top-left, and stretches along an untiled axis. An untiled piece is
    // scaled into its destination.
    auto blit = [&](int dl, int dt, int dr, int db, int l, int t, int r, int b, bool tileX, bool tileY) {
        if (dr <= dl || db <= dt || r <= l || b <= t) return;
        const QRect src(l, t, r - l, b - t);
        const QRect dst(dl, dt, dr - dl, db - dt);
        if (tileX || tileY) {
            const QImage piece = img.copy(src);
            const int stepX = tileX ? piece.width() : dst.width();
            const int stepY = tileY ? piece.height() : dst.height();
            for (int y = dst.top(); y < dst.top() + dst.height(); y += stepY)
                for (int x = dst.left(); x < dst.left() + dst.width(); x += stepX)
                    p->drawImage(QRect(x, y, stepX, stepY), piece);
            return;
        }
        p->drawImage(dst, img, src);
    };

    // Corners are copied at their own size. Edges stretch, or tile along their length. The middle
    // is drawn unless hole is set.
    const int dl = rc.left, dt = rc.top, dr = rc.right, db = rc.bottom;
    // middle
    if (!hole) blit(dl + cl, dt + ct, dr - cr, db - cb, sl + cl, st + ct, sr - cr, sb - cb, xtiled, ytiled);
    // edges
    blit(dl + cl, dt, dr - cr, dt + ct, sl + cl, st, sr - cr, st + ct, xtiled, false);
    blit(dl + cl, db - cb, dr - cr, db, sl + cl, sb - cb, sr - cr, sb, xtiled, false);
    blit(dl, dt + ct, dl + cl, db - cb, sl, st + ct, sl + cl, sb - cb, false, ytiled);
    blit(dr - cr, dt + ct, dr, db - cb, sr - cr, st + ct, sr, sb - cb, false, ytiled);
    // corners
    blit(dl, dt, dl + cl, dt + ct, sl, st, sl + cl, st + ct, false, false);
    blit(dr - cr, dt, dr, dt + ct, sr - cr, st, sr, st + ct, false, false);
    blit(dl, db - cb, dl + cl, db, sl, sb - cb, sl + cl, sb, false, false);
    blit(dr - cr, db - cb, dr, db, sr - cr, sb - cb, sr, sb, false, false);
    p->restore();
}

bool CRenderEngine::DrawImageString(HDC hDC, CPaintManagerUI* pManager, const RECT& rcItem, const RECT& rcPaint,
                                    LPCTSTR pStrImage, LPCTSTR pStrModify, const CControlUI* pUser) {
    // False when there is no manager, no string, no file or no loaded image. Once an image is
    // found the result is true, even when nothing is drawn.
    if (!pManager || !pStrImage || !*pStrImage) return false;
    ImageDescription desc;
    ParseImageDescription(pStrImage, desc);
    // The modifier is parsed into the same description, so its keys override those of pStrImage.
    if (pStrModify && *pStrModify) ParseImageDescription(pStrModify, desc);
    if (desc.file.IsEmpty()) return false;
    const TImageInfo* image = pManager->GetImageEx(desc.file, desc.resType.IsEmpty() ? nullptr : desc.resType.GetData(),
                                                   desc.mask, pUser);
    if (!image) return false;
    RECT part{0, 0, image->image.width(), image->image.height()};
    // The source part is clamped to the image's bounds.
    if (desc.hasSource) {
        part = desc.source;
        part.right = std::min<LONG>(part.right, image->image.width());
        part.bottom = std::min<LONG>(part.bottom, image->image.height());
        part.left = std::max<LONG>(part.left, 0);
        part.top = std::max<LONG>(part.top, 0);
    }
    RECT dest = rcItem;
    // Destination offsets are relative to rcItem's top-left. The right and bottom edges are cut to
    // the item.
    if (desc.hasDest) {
        dest = RECT{rcItem.left + desc.dest.left, rcItem.top + desc.dest.top, rcItem.left + desc.dest.right,
                    rcItem.top + desc.dest.bottom};
        dest.right = std::min(dest.right, rcItem.right);
        dest.bottom = std::min(dest.bottom, rcItem.bottom);
    }
    if (IsRectEmpty(&dest)) return true;
    DrawImage(hDC, image, dest, rcPaint, part, desc.corner, desc.fade, desc.hole, desc.xtiled, desc.ytiled);
    return true;
}

}  // namespace DuiLib

#pragma once
// The place of one browser view inside its owner's kit window.
//
// The view is not a child widget of the owner: a child that draws through
// OpenGL makes the toolkit compose the owner's whole top-level window with
// OpenGL too, and the toolkit then destroys the owner's native window and makes
// it again, which the user sees as the frame vanishing for a moment. Instead the
// view is a window of its own, OpenGL from its start, placed as a native child
// window inside this widget (a window container holding a bare window, with the
// view's window inside that). The owner's window stays the one it was mapped as.
// The bare window between the container and the view makes the view's window
// take the keyboard focus itself when it is clicked (a view's window directly
// inside a widget's window would hand its focus up to that window).
//
// The slot owns the view: the view goes when the slot goes, before the
// container (which deletes the windows inside it). Hidden until the owner shows
// it. User-interface thread only.
#include <QPointer>
#include <QWidget>

class QWindow;

namespace TvrChromeWnd {

class BrowserSlot final : public QWidget {
public:
    explicit BrowserSlot(QWidget* owner);
    ~BrowserSlot() override;
    BrowserSlot(const BrowserSlot&) = delete;
    BrowserSlot& operator=(const BrowserSlot&) = delete;

    // Takes view (a widget without parent) and places it in the slot. Call it
    // once the view's page is set. The view's window is made once the view has
    // the child it draws its page with (or when the slot is first shown), so
    // that it is an OpenGL window from its start: made before, it would be made
    // again, and is then placed again.
    void Embed(QWidget* view);
    QWidget* View() const { return m_view; }
    // Moves and sizes the slot (rect in the owner's coordinates), the view with
    // it, hidden or not.
    void Place(const QRect& rect);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Puts the view's current window inside the bare window, sized to the slot.
    void Seat();
    // The container and the view to the slot's size.
    void Fit();

    QPointer<QWidget> m_view;
    QPointer<QWindow> m_socket;      // owned by the container
    QPointer<QWidget> m_container;   // a child of this widget
    bool m_seated = false;           // the view's window is made and placed
    bool m_makingWindow = false;     // Seat is making the view's first window
};

}  // namespace TvrChromeWnd

/*
 * CGifAnimUI plays an animated image with QMovie. SetBkImage keeps only the file named in an image
 * description, drops any current movie and calls Load. Load reads the resource into a Movie
 * holder, where a buffer reads the byte array and a QMovie reads the buffer. UpdatePlaying is
 * called after every change to autoplay, pause, visibility or manager, and starts, resumes or
 * pauses the movie. Each frame change invalidates the control, and PaintBkImage draws the current
 * frame.
 */
#include "duilib/UIGifAnim.h"

#include <QBuffer>
#include <QMovie>
#include <QPainter>

#include <fstream>
#include <vector>

#include "ImageString.h"
#include "RenderContext.h"
#include "duilib/UIBase.h"

namespace DuiLib {

// Members are declared so that the bytes outlive the buffer, and the buffer outlives the movie
// that reads from it.
struct CGifAnimUI::Movie {
    QByteArray data;
    std::unique_ptr<QBuffer> buffer;
    std::unique_ptr<QMovie> movie;
    ~Movie() {
        if (movie) {
            // Disconnecting first stops frameChanged from calling Invalidate while the movie is
            // torn down.
            movie->disconnect();
            movie->stop();
        }
        movie.reset();
        buffer.reset();
    }
};

CGifAnimUI::CGifAnimUI() = default;

CGifAnimUI::~CGifAnimUI() = default;

LPCTSTR CGifAnimUI::GetClass() const { return L"GifAnimUI"; }

LPVOID CGifAnimUI::GetInterface(LPCTSTR pstrName) {
    if (CDuiString(pstrName) == L"GifAnim") return this;
    return CControlUI::GetInterface(pstrName);
}

void CGifAnimUI::SetBkImage(LPCTSTR pStrImage) {
    // Only the file of an image description matters for an animation.
    ImageDescription desc;
    ParseImageDescription(pStrImage, desc);
    m_sGifImage = desc.file;
    // Dropping the old movie first means a failed load leaves no animation, not a stale one.
    m_movie.reset();
    Load();
    Invalidate();
}

void CGifAnimUI::SetVisible(bool bVisible) {
    CControlUI::SetVisible(bVisible);
    UpdatePlaying();
}

void CGifAnimUI::SetInternVisible(bool bVisible) {
    CControlUI::SetInternVisible(bVisible);
    UpdatePlaying();
}

void CGifAnimUI::SetAutoPlay(bool bIsAuto) {
    m_bAutoPlay = bIsAuto;
    UpdatePlaying();
}
bool CGifAnimUI::IsAutoPlay() const { return m_bAutoPlay; }

void CGifAnimUI::PlayGif() {
    m_bPaused = false;
    // Playing needs m_bAutoPlay as well as not paused, so PlayGif sets both.
    m_bAutoPlay = true;
    UpdatePlaying();
}

void CGifAnimUI::PauseGif() {
    m_bPaused = true;
    UpdatePlaying();
}

void CGifAnimUI::StopGif() {
    m_bPaused = true;
    if (m_movie && m_movie->movie) {
        m_movie->movie->stop();
        // After stopping, the movie is NotRunning at frame 0; a later PlayGif then calls start().
        m_movie->movie->jumpToFrame(0);
    }
    Invalidate();
}

// With no movie the count is 0 and the current frame is -1.
int CGifAnimUI::GetFrameCount() const { return m_movie && m_movie->movie ? m_movie->movie->frameCount() : 0; }
int CGifAnimUI::GetCurrentFrame() const {
    return m_movie && m_movie->movie ? m_movie->movie->currentFrameNumber() : -1;
}

void CGifAnimUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
    CControlUI::SetManager(pManager, pParent, bInit);
    UpdatePlaying();
}

void CGifAnimUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    const CDuiString name(pstrName);
    if (name == L"bkimage") SetBkImage(pstrValue);
    else if (name == L"autoplay") SetAutoPlay(ParseBool(pstrValue));
    else CControlUI::SetAttribute(pstrName, pstrValue);
}

void CGifAnimUI::Load() {
    if (m_sGifImage.IsEmpty()) return;
    std::vector<unsigned char> bytes;
    // A read failure or an empty file leaves m_movie empty.
    if (!CPaintManagerUI::ReadResourceFile(m_sGifImage, bytes) || bytes.empty()) return;
    auto movie = std::make_unique<Movie>();
    movie->data = QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    movie->buffer = std::make_unique<QBuffer>(&movie->data);
    movie->buffer->open(QIODevice::ReadOnly);
    movie->movie = std::make_unique<QMovie>(movie->buffer.get());
    // An invalid movie is discarded when the local holder goes out of scope.
    if (!movie->movie->isValid()) return;
    // Frames are decoded as they are shown and not kept: a small file can hold
    // hundreds of full-size frames, and keeping them all costs gigabytes.
    movie->movie->setCacheMode(QMovie::CacheNone);
    QObject::connect(movie->movie.get(), &QMovie::frameChanged, movie->movie.get(), [this](int) { Invalidate(); });
    // Jumping to frame 0 gives PaintBkImage a frame to draw before playback starts.
    movie->movie->jumpToFrame(0);
    m_movie = std::move(movie);
    UpdatePlaying();
}

void CGifAnimUI::UpdatePlaying() {
    if (!m_movie || !m_movie->movie) return;
    QMovie* movie = m_movie->movie.get();
    // The movie runs only when autoplay is on, it is not paused, the control is visible and the
    // manager has a paint window.
    const bool play = m_bAutoPlay && !m_bPaused && IsVisible() && m_pManager && m_pManager->GetPaintWindow();
    if (play) {
        if (movie->state() == QMovie::NotRunning) movie->start();
        else if (movie->state() == QMovie::Paused) movie->setPaused(false);
    } else if (movie->state() == QMovie::Running) {
        movie->setPaused(true);
    }
}

void CGifAnimUI::PaintBkImage(HDC hDC) {
    if (!m_movie || !m_movie->movie) return;
    QPainter* p = PainterOf(hDC);
    if (!p) return;
    const QImage frame = m_movie->movie->currentImage();
    if (frame.isNull()) return;
    p->save();
    p->setRenderHint(QPainter::SmoothPixmapTransform);
    // The frame is stretched to the item rectangle, and smooth transform is used for the scaling.
    p->drawImage(ToQRect(m_rcItem), frame);
    p->restore();
}

}  // namespace DuiLib

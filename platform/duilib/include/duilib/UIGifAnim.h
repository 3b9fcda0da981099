#pragma once
// CGifAnimUI: plays an animated GIF named by its "bkimage" (a resource path)
// over the control's rectangle, looping while the control is visible. Only the
// frame on show is held in memory; the next one is decoded when it is due.
#include <memory>

#include "duilib/UIControl.h"

namespace DuiLib {

class CGifAnimUI : public CControlUI {
public:
    CGifAnimUI();
    ~CGifAnimUI() override;
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;

    void SetBkImage(LPCTSTR pStrImage);
    void SetVisible(bool bVisible = true) override;
    void SetInternVisible(bool bVisible = true) override;
    void SetAutoPlay(bool bIsAuto = true);
    bool IsAutoPlay() const;
    void PlayGif();
    void PauseGif();
    void StopGif();
    // Number of frames of the loaded picture (0 when none could be read).
    int GetFrameCount() const;
    int GetCurrentFrame() const;

    void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void PaintBkImage(HDC hDC) override;

    struct Movie;

private:
    void Load();
    void UpdatePlaying();

    std::unique_ptr<Movie> m_movie;
    CDuiString m_sGifImage;
    bool m_bAutoPlay = true;
    bool m_bPaused = false;
};

}  // namespace DuiLib

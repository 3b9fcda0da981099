/*
 * Looks up the frame window by class and logs one debug line once that frame has first painted.
 */
#include "FrameShownNote.h"

#include "duilib/UIBase.h"
#include "duilib/UIQtWidget.h"
#include "util/Log.h"

#include <QWidget>

void FrameShownNote::Watch(const wchar_t* frameClass) {
    const DuiLib::HWND frame = DuiLib::FindWindow(frameClass, nullptr);
    QWidget* widget = frame ? DuiLib::WidgetFromWindow(frame) : nullptr;
    // A missing or hidden frame gets no note.
    if (!widget || !widget->isVisible())
        return;
    DuiLib::CallAfterFirstPaint(frame, [] { TVR_LOG_DEBUG("TVR") << "wWinMain | main frame shown."; });
}

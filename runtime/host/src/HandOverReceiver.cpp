#include "HandOverReceiver.h"

#include "MainFrameHandOver.h"
#include "duilib/UIBase.h"
#include "util/Log.h"
#include "util/StringEncoding.h"

#include <QMetaObject>
#include <chrono>
#include <condition_variable>

namespace {

// The answer to one hand-over, given by the user-interface thread to the waiting
// channel thread. lock guards done and delivered.
struct HandOverOutcome {
    std::mutex lock;
    std::condition_variable ready;
    bool done = false;
    bool delivered = false;

    void Finish(bool value) {
        {
            std::lock_guard<std::mutex> hold(lock);
            if (done)
                return;
            done = true;
            delivered = value;
        }
        ready.notify_all();
    }
};

// Held only by the queued call: when the call is dropped unrun (Stop), the last
// copy goes and finishes the outcome as not delivered.
struct FinishOnDrop {
    explicit FinishOnDrop(std::shared_ptr<HandOverOutcome> o) : outcome(std::move(o)) {}
    ~FinishOnDrop() { outcome->Finish(false); }
    std::shared_ptr<HandOverOutcome> outcome;
};

}  // namespace

CHandOverReceiver::CHandOverReceiver(const std::string& instanceName)
    : m_poster(new QObject), m_server(instanceName, [this](const std::string& cmd) { return OnRequest(cmd); }) {}

CHandOverReceiver::~CHandOverReceiver() { Stop(); }

bool CHandOverReceiver::Start() { return m_server.Start(); }

void CHandOverReceiver::Stop() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_closed = true;
        // Dropping the poster drops a hand-over still queued for this thread; its
        // waiting channel thread is then told at once that nothing was delivered.
        m_poster.reset();
    }
    m_server.Stop();
}

bool CHandOverReceiver::OnRequest(const std::string& commandLine) {
    auto outcome = std::make_shared<HandOverOutcome>();
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_closed || !m_poster)
            return false;
        const std::wstring text = Util::StringEncoding::fromUtf8(commandLine);
        auto guard = std::make_shared<FinishOnDrop>(outcome);
        QMetaObject::invokeMethod(
            m_poster.get(), [guard, text] { guard->outcome->Finish(DeliverToMainFrame(text)); },
            Qt::QueuedConnection);
    }
    std::unique_lock<std::mutex> hold(outcome->lock);
    if (!outcome->ready.wait_for(hold, std::chrono::milliseconds(kWaitMs), [&] { return outcome->done; }))
        return false;
    return outcome->delivered;
}

bool CHandOverReceiver::DeliverToMainFrame(const std::wstring& commandLine) {
    const DuiLib::HWND frame = DuiLib::FindWindow(TvrHandOver::kMainFrameClass, nullptr);
    if (!frame) {
        TVR_LOG_INFO("TVR") << "CHandOverReceiver | a second instance found no main frame";
        return false;
    }
    DuiLib::ShowWindow(frame, DuiLib::SW_RESTORE);
    DuiLib::SetForegroundWindow(frame);
    if (!commandLine.empty()) {
        std::wstring text = commandLine;
        DuiLib::COPYDATASTRUCT data;
        data.dwData = 0;
        data.cbData = static_cast<DuiLib::DWORD>((text.size() + 1) * sizeof(wchar_t));
        data.lpData = text.data();
        DuiLib::SendMessage(frame, DuiLib::WM_COPYDATA, 0, reinterpret_cast<DuiLib::LPARAM>(&data));
    }
    return true;
}

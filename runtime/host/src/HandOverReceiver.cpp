#include "HandOverReceiver.h"

#include "MainFrameHandOver.h"
#include "duilib/UIBase.h"
#include "util/Log.h"
#include "util/StringEncoding.h"

#include <QMetaObject>
#include <chrono>
#include <future>

CHandOverReceiver::CHandOverReceiver(const std::string& instanceName)
    : m_poster(new QObject), m_server(instanceName, [this](const std::string& cmd) { return OnRequest(cmd); }) {}

CHandOverReceiver::~CHandOverReceiver() { Stop(); }

bool CHandOverReceiver::Start() { return m_server.Start(); }

void CHandOverReceiver::Stop() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_closed = true;
        // Dropping the poster drops a hand-over still queued for this thread; its
        // waiting channel thread then sees a broken promise and answers at once.
        m_poster.reset();
    }
    m_server.Stop();
}

bool CHandOverReceiver::OnRequest(const std::string& commandLine) {
    auto outcome = std::make_shared<std::promise<bool>>();
    std::future<bool> taken = outcome->get_future();
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_closed || !m_poster)
            return false;
        const std::wstring text = Util::StringEncoding::fromUtf8(commandLine);
        // The queued call holds the only reference to the promise: dropping the
        // call (Stop) breaks the promise and so releases the wait below.
        QMetaObject::invokeMethod(
            m_poster.get(),
            [outcome = std::move(outcome), text] { outcome->set_value(DeliverToMainFrame(text)); },
            Qt::QueuedConnection);
    }
    if (taken.wait_for(std::chrono::milliseconds(kWaitMs)) != std::future_status::ready)
        return false;
    try {
        return taken.get();
    } catch (const std::future_error&) {
        return false;  // the client was shutting down
    }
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

/*
 * Routes the ITvrDownloadMgr calls to one of two workers, the BitTorrent one or the vendor-engine
 * one, chosen by the engine named in the last Start. Startup registers the object with the
 * application core and makes both workers. Shutdown stops the workers before unregistering and
 * destroying the BitTorrent session. The destructor calls Shutdown again, which does nothing more
 * once everything is reset.
 */
#include "TvrDownloadMgr.h"

#include "BittorrentDownload.h"
#include "XldlDownload.h"
#include "util/Log.h"

namespace {
const wchar_t kServiceName[] = L"call_tvrDownloadMgr";
}

CTvrDownloadMgr::CTvrDownloadMgr() : m_reporter(OnDownloadInfoUpdate) {}

CTvrDownloadMgr::~CTvrDownloadMgr() {
    Shutdown();
}

int CTvrDownloadMgr::Startup(IAPP_interface::IAppCore* core) {
    m_core = core;
    // m_core is replaced on every call, but the service is registered only on the first call that
    // succeeds.
    if (!m_registration && m_core) {
        m_registration = m_core->RegisterInterface(kServiceName, static_cast<ITvrDownloadMgr*>(this));
        if (m_registration)
            m_registered = this;
        else
            TVR_LOG_ERR("DOWNLOADMGR") << "CTvrDownloadMgr::Startup | call_tvrDownloadMgr not registered";
    }
    // The BitTorrent session is made by the worker for the first task.
    if (!m_bittorrent)
        m_bittorrent.reset(new CBittorrentDownload(m_reporter));
    if (!m_xldl)
        m_xldl.reset(new CXldlDownload(m_reporter));
    return 0;
}

int CTvrDownloadMgr::Shutdown() {
    // Workers still running would outlive their session and the library.
    if (m_bittorrent)
        m_bittorrent->Stop();
    if (m_xldl)
        m_xldl->Stop();
    if (m_registration && m_core)
        m_core->UnregisterInterface(m_registration);
    m_registration = nullptr;
    m_registered = nullptr;
    if (m_bittorrent)
        m_bittorrent->DestroySession();
    m_bittorrent.reset();
    m_xldl.reset();
    return 0;
}

bool CTvrDownloadMgr::Start(const int& engine) {
    // The engine is kept even when it fails to start or is unknown; Stop and AddCommand then go to
    // it, or do nothing for an unknown one.
    m_engine = engine;
    switch (engine) {
    case DOWNLOAD_ENGINE_BT:
        return m_bittorrent && m_bittorrent->Start();
    case DOWNLOAD_ENGINE_XLDL:
        return m_xldl && m_xldl->Start();
    default:
        return false;
    }
}

int CTvrDownloadMgr::Stop() {
    switch (m_engine) {
    case DOWNLOAD_ENGINE_BT:
        return m_bittorrent ? m_bittorrent->Stop() : 0;
    case DOWNLOAD_ENGINE_XLDL:
        return m_xldl ? m_xldl->Stop() : 0;
    default:
        return 0;
    }
}

void CTvrDownloadMgr::AddCommand(const DownloadCommand& command) {
    switch (m_engine) {
    case DOWNLOAD_ENGINE_BT:
        if (m_bittorrent)
            m_bittorrent->AddCommand(command);
        break;
    case DOWNLOAD_ENGINE_XLDL:
        if (m_xldl)
            m_xldl->AddCommand(command);
        break;
    default:
        break;
    }
}

int CTvrDownloadMgr::TaskError(const std::string& name) {
    return m_reporter.LastError(name);
}

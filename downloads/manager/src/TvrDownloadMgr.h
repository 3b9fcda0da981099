#pragma once
// The service object "call_tvrDownloadMgr": chooses the download engine and
// hands it commands; progress comes back through OnDownloadInfoUpdate.
#include "DownloadReporter.h"
#include "IAppCore.h"
#include "ITvrDownloadMgr.h"

#include <boost/shared_ptr.hpp>

class CBittorrentDownload;
class CXldlDownload;

class CTvrDownloadMgr : public ITvrDownloadMgr {
public:
    CTvrDownloadMgr();
    ~CTvrDownloadMgr() override;

    // Dll_Startup: registers the service (once) and makes both workers (the
    // BitTorrent one makes its session for its first task). 0.
    int Startup(IAPP_interface::IAppCore* core);
    // Dll_Shutdown: stops any worker still running, unregisters the service
    // and releases the session and the workers. 0.
    int Shutdown();

    // ITvrDownloadMgr; user-interface thread.
    bool Start(const int& engine) override;
    int Stop() override;
    void AddCommand(const DownloadCommand& command) override;
    int TaskError(const std::string& name) override;

    // The BitTorrent worker, null before Startup and after Shutdown (tests).
    CBittorrentDownload* Bittorrent() const { return m_bittorrent.get(); }

private:
    IAPP_interface::IAppCore* m_core = nullptr;
    ITvrDownloadMgr* m_registered = nullptr;  // this while registered
    void* m_registration = nullptr;           // handle from RegisterInterface
    int m_engine = DOWNLOAD_ENGINE_BT;        // the last Start's engine
    CDownloadReporter m_reporter;
    boost::shared_ptr<CBittorrentDownload> m_bittorrent;
    boost::shared_ptr<CXldlDownload> m_xldl;
};

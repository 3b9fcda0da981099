#include "DLTaskCache.h"
#include "DLTaskManagerImpl.h"

#include <mutex>

namespace fd {

boost::weak_ptr<IDownloadTaskManager> DownloadManagerFactory::mDownloadTaskMngr;

namespace {
// The load thread of the resource manager and the user-interface thread may both
// make the first call.
std::mutex& factoryLock()
{
    static std::mutex lock;
    return lock;
}
}  // namespace

boost::shared_ptr<IDownloadTaskManager> DownloadManagerFactory::getDownloadManager()
{
    std::lock_guard<std::mutex> hold(factoryLock());
    if (boost::shared_ptr<IDownloadTaskManager> live = mDownloadTaskMngr.lock())
        return live;
    boost::shared_ptr<httpengine::IHttpEngine> engine = httpengine::HttpEngineFactory::createHttpEngine();
    boost::shared_ptr<IDownloadTaskPersistent> table = boost::make_shared<DLTaskCache>();
    boost::shared_ptr<IDownloadTaskManager> manager = boost::make_shared<DLTaskManagerImpl>(table, engine);
    mDownloadTaskMngr = manager;
    return manager;
}

}  // namespace fd

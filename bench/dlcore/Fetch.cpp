// dlcore_fetch FOLDER URL...: downloads every URL at once through the download
// core's task manager into FOLDER (files f0, f1, ...), waits until all have ended
// and exits 0 when all completed. The comparison script times it against curl.
// dlcore_fetch --memory URL...: the same as in-memory downloads (the body stays
// in the task's record), timed against plain_curl's one reserved buffer.
#include "IDownloadTaskManager.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

namespace {

struct Waiter {
    void onEnd(unsigned int, boost::shared_ptr<fd::DownloadTaskInfo>& task)
    {
        std::lock_guard<std::mutex> hold(lock);
        ++ended;
        if (task && task->mState.load() == fd::DS_COMPLETED &&
            (!memory || task->mData.size() == task->mDownloadedSize.load()))
            ++completed;
        else if (task)
            std::fprintf(stderr, "dlcore_fetch: %s failed: %d/%d\n", task->mUrl.c_str(), task->mErrorCode.load(),
                         task->mErrorSubCode.load());
        changed.notify_all();
    }
    std::mutex lock;
    std::condition_variable changed;
    int ended = 0;
    int completed = 0;
    bool memory = false;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: dlcore_fetch FOLDER|--memory URL...\n");
        return 2;
    }
    const std::string folder = argv[1];
    const int count = argc - 2;
    Waiter waiter;
    waiter.memory = folder == "--memory";
    {
        auto manager = fd::DownloadManagerFactory::getDownloadManager();
        manager->OnTaskCompletedNotify += Util::MakeDelegate(&waiter, &Waiter::onEnd);
        manager->OnTaskErrorNotify += Util::MakeDelegate(&waiter, &Waiter::onEnd);
        for (int i = 0; i < count; ++i) {
            uint32_t id = 0;
            const std::string name = "f" + std::to_string(i);
            const int created =
                waiter.memory ? manager->createDownloadTask(0, argv[i + 2], nullptr, 0, &id, nullptr, -1)
                              : manager->createDownloadTask(0, argv[i + 2], folder.c_str(), name.c_str(), nullptr, 0, &id);
            if (created != 0 || manager->startTask(id, 1) != 0) {
                std::fprintf(stderr, "dlcore_fetch: cannot start %s\n", argv[i + 2]);
                return 1;
            }
        }
        std::unique_lock<std::mutex> hold(waiter.lock);
        waiter.changed.wait(hold, [&] { return waiter.ended == count; });
        hold.unlock();
        manager->OnTaskCompletedNotify -= Util::MakeDelegate(&waiter, &Waiter::onEnd);
        manager->OnTaskErrorNotify -= Util::MakeDelegate(&waiter, &Waiter::onEnd);
    }
    return waiter.completed == count ? 0 : 1;
}

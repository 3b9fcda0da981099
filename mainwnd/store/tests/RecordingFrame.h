/*
 * Implements IStoreFrame for tests by remembering calls instead of acting on them. PostUiTask
 * keeps tasks in tasks_ until RunTasks, PostRequest appends a request name, and most other calls
 * go through Record into calls. Public fields such as hasService, networkAlive, modifyOk and
 * questionAnswer set what the query methods answer, and onCheckVersion and onUpdateUICtrl let a
 * test hook its own code into CheckVersion and UpdateUICtrl. One mutex guards tasks_, requests and
 * calls, so the browser's threads may post or record while the test thread waits. uiThread is the
 * constructing thread, and any Record from another thread sets callOffUiThread for good.
 */
#pragma once
// A recording stand-in of the main frame for the store side's tests: posted
// tasks and requests wait in a queue until the test runs them on its own
// (user-interface) thread; every service and frame call is recorded as one line
// together with whether it ran on that thread.
#include "store/IStoreFrame.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "util/StringEncoding.h"

class RecordingFrame : public IStoreFrame {
public:
    void PostUiTask(std::function<void()> task) override {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    void PostRequest(Request request) override {
        // The request's numeric value indexes this table, so the table's order must follow the
        // values of IStoreFrame::Request.
        static const char* names[] = {"ChangeUser", "AddLocalGame", "ShowStorePage"};
        std::lock_guard<std::mutex> lock(mutex_);
        requests.push_back(names[static_cast<int>(request)]);
    }
    bool HasService() const override { return hasService; }
    void ShowLogin() override { Record("ShowLogin"); }
    void RequestMyselfInfo() override { Record("RequestMyselfInfo"); }
    // Records the address and always accepts it, as OpenUrl does.
    bool OnCheckLogin(const std::wstring& url) override {
        Record("OnCheckLogin " + Util::StringEncoding::toUtf8(url));
        return true;
    }
    void OnDetectionConfigure(int64_t gameId) override { Record("OnDetectionConfigure " + std::to_string(gameId)); }
    void OnGetNewPurchaseGames(const std::vector<int32_t>& ids) override {
        std::string line = "OnGetNewPurchaseGames";
        for (int32_t id : ids) line += " " + std::to_string(id);
        Record(line);
    }
    void SelectChannel(const std::wstring& channel) override {
        Record("SelectChannel " + Util::StringEncoding::toUtf8(channel));
    }
    // Records first and then runs the hook, so the call is logged even when no hook is set.
    void UpdateUICtrl() override {
        Record("UpdateUICtrl");
        if (onUpdateUICtrl) onUpdateUICtrl();
    }
    bool OpenUrl(const std::wstring& url) override {
        Record("OpenUrl " + Util::StringEncoding::toUtf8(url));
        return true;
    }

    DuiLib::HWND FrameHandle() const override { return nullptr; }
    bool IsNetworkAlive() override { return networkAlive; }
    void ShowNotice(const std::wstring& text) override { Record("ShowNotice " + Util::StringEncoding::toUtf8(text)); }
    void CheckVersion() override {
        Record("CheckVersion");
        if (onCheckVersion) onCheckVersion();
    }
    void ReportAction(int actionId) override { Record("ReportAction " + std::to_string(actionId)); }
    void ExitApp() override { Record("ExitApp"); }

    std::wstring UserName() override { return userName; }
    bool AddLocalGame(const LocalGameRecord& record) override {
        Record(std::string("AddLocalGame ") + record.exepath);
        // The record is appended before the scan, so the loop compares it only with earlier
        // entries. Adding "a.exe" twice makes the size 2, i=0 matches, the second copy is popped
        // and false is returned, though the call is still in calls.
        added.push_back(record);
        for (size_t i = 0; i + 1 < added.size(); ++i)
            if (std::string(added[i].exepath) == record.exepath) {
                added.pop_back();
                return false;
            }
        return true;
    }
    bool ModifyLocalGame(const std::string& oldKey, const LocalGameRecord& record) override {
        Record("ModifyLocalGame " + oldKey + " -> " + record.exepath);
        // Every record is kept, whether or not modifyOk makes the call succeed.
        modified.push_back(record);
        return modifyOk;
    }
    void SelectTab(const std::wstring& tab) override { Record("SelectTab " + Util::StringEncoding::toUtf8(tab)); }

    IBrowserMgr* BrowserMgr() override { return browserMgr; }
    std::string SessionId() override { return sessionId; }
    void NetworkLogout() override { Record("NetworkLogout"); }
    bool IsFrameVisible() override { return frameVisible; }
    bool IsStoreTabSelected() override { return storeTab; }
    void MarkStoreTab() override {
        // Setting storeTab makes later IsStoreTabSelected calls answer true.
        Record("MarkStoreTab");
        storeTab = true;
    }
    void ShowStore() override { Record("ShowStore"); }
    void BringToForegroundUnlessMinimized() override { Record("BringToForeground"); }
    int ShowQuestion(const std::wstring& text, const std::wstring& button) override {
        Record("ShowQuestion " + Util::StringEncoding::toUtf8(text) + " " + Util::StringEncoding::toUtf8(button));
        return questionAnswer;
    }

    // Runs the queued tasks on the calling thread; returns how many ran.
    size_t RunTasks() {
        std::vector<std::function<void()>> tasks;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Swapping under the lock and running outside it lets a task post further tasks, which
            // wait for the next RunTasks. It also lets a task call Record, which takes the same
            // non-recursive mutex and would otherwise deadlock.
            tasks.swap(tasks_);
        }
        for (auto& task : tasks) task();
        return tasks.size();
    }
    size_t QueuedTasks() {
        std::lock_guard<std::mutex> lock(mutex_);
        return tasks_.size();
    }

    bool hasService = true;
    bool networkAlive = true;
    bool modifyOk = true;
    std::wstring userName = L"player1";
    IBrowserMgr* browserMgr = nullptr;
    std::string sessionId;
    bool frameVisible = true;
    bool storeTab = true;
    int questionAnswer = 1;
    std::vector<LocalGameRecord> added, modified;
    std::function<void()> onCheckVersion;
    // The frame's UpdateUICtrl forwards to its store browser.
    std::function<void()> onUpdateUICtrl;
    std::thread::id uiThread = std::this_thread::get_id();
    std::vector<std::string> calls;     // read after the callbacks' thread ended
    std::vector<std::string> requests;  // under mutex_ while other threads run
    // Never reset by the class: once set, it stays true for the frame's lifetime.
    std::atomic<bool> callOffUiThread{false};

private:
    void Record(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (std::this_thread::get_id() != uiThread) callOffUiThread = true;
        calls.push_back(line);
    }

    std::mutex mutex_;
    std::vector<std::function<void()>> tasks_;
};

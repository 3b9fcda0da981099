// Task records, the upload file detail, the error texts and the task table.
#include "DLTaskCache.h"
#include "IDownloadTaskManager.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// A code with no text of its own, such as -16, positive 1 or -1001, falls back to "unknown error";
// the -15 text keeps its trailing space, which EXPECT_STREQ checks.
TEST(DownloadErrorText, CodesAndUnknowns)
{
    struct Case {
        int code;
        const char* text;
    };
    const Case cases[] = {
        {0, "OK"},
        {-1, "download general error"},
        {-3, "create download task failed!"},
        {-4, "request task is not exist"},
        {-8, "task id already exist"},
        {-10, "task is already running"},
        {-13, "input file path invalid."},
        {-14, "bad request"},
        {-15, "curl error "},
        {-16, "unknown error"},
        {1, "unknown error"},
        {-1001, "unknown error"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(fd::getErrorMessageByCode(c.code), c.text) << c.code;
}

// A default record starts queued with method -1 and no create time, while the UploadTaskInfo
// constructor sets a nonzero create time.
TEST(DownloadTaskRecord, DefaultsAndCopies)
{
    fd::DownloadTaskInfo fresh;
    EXPECT_EQ(fresh.mMethod, -1);
    EXPECT_EQ(fresh.mState.load(), fd::DS_QUEUED);
    EXPECT_EQ(fresh.mDownloadedSize.load(), 0u);
    EXPECT_EQ(fresh.mErrorCode.load(), 0);
    EXPECT_EQ(fresh.mCreateTime, 0u);

    fd::UploadTaskInfo upload(nullptr, nullptr);
    EXPECT_TRUE(upload.mField.empty());
    EXPECT_TRUE(upload.mContentType.empty());
    EXPECT_EQ(upload.mIsUpload, 0);
    EXPECT_NE(upload.mCreateTime, 0u);
    EXPECT_EQ(upload.mState.load(), fd::DS_QUEUED);

    upload.mUrl = "http://a/b";
    upload.mData = {'x', 'y'};
    upload.mFormFields["k"] = "v";
    upload.mUploadDetail = boost::make_shared<fd::UploadTaskDetail>("/nonexistent/file");
    upload.mState = fd::DS_RUNNING;
    // The copy gets its own url, data, form fields and state, as the checks on upload show, but
    // both share one UploadTaskDetail through the shared pointer.
    fd::UploadTaskInfo copy(upload);
    copy.mUrl += "c";
    copy.mData.push_back('z');
    copy.mFormFields["k"] = "w";
    copy.mState = fd::DS_PAUSED;
    EXPECT_EQ(upload.mUrl, "http://a/b");
    EXPECT_EQ(upload.mData.size(), 2u);
    EXPECT_EQ(upload.mFormFields["k"], "v");
    EXPECT_EQ(upload.mState.load(), fd::DS_RUNNING);
    EXPECT_EQ(copy.mUploadDetail.get(), upload.mUploadDetail.get());
}

TEST(UploadTaskDetail, OpensFileAndKnowsItsSize)
{
    char path[] = "/tmp/tvr-upload-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "0123456789", 10), 10);
    close(fd);
    {
        fd::UploadTaskDetail detail(path);
        EXPECT_GE(detail.mFile, 0);
        EXPECT_EQ(detail.mSize, 10u);
        // Close sets mFile to -1, and a second Close on the closed detail is allowed.
        detail.Close();
        EXPECT_EQ(detail.mFile, -1);
        detail.Close();
    }
    // A path that cannot be opened leaves mFile at -1 and size 0; a directory is refused as well.
    fd::UploadTaskDetail missing("/nonexistent/upload");
    EXPECT_EQ(missing.mFile, -1);
    EXPECT_EQ(missing.mSize, 0u);
    fd::UploadTaskDetail folder("/tmp");
    EXPECT_EQ(folder.mFile, -1);
    unlink(path);
}

// Builds a shared record in the given state; the other three constructor arguments stay 0.
boost::shared_ptr<fd::DownloadTaskInfo> record(fd::DownloadState state)
{
    return boost::make_shared<fd::DownloadTaskInfo>(0, 0, 0, state);
}

// saveTask takes the id, the record, an insert flag and a remove flag, as the messages below name
// them, and returns 1 on success and -1 otherwise.
TEST(DLTaskCache, SaveTaskFlags)
{
    fd::DLTaskCache table;
    auto a = record(fd::DS_QUEUED);
    boost::shared_ptr<fd::DownloadTaskInfo> empty;

    // Neither an empty record nor a call with no flag set stores anything.
    EXPECT_EQ(table.saveTask(7, empty, true, false), -1) << "insert of an empty record";
    EXPECT_EQ(table.saveTask(7, a, false, false), -1) << "neither flag";
    EXPECT_FALSE(table.hasTask(7));
    EXPECT_EQ(table.saveTask(7, a, true, false), 1);
    EXPECT_EQ(table.saveTask(7, a, false, false), -1) << "neither flag, present";
    EXPECT_TRUE(table.hasTask(7));

    auto b = record(fd::DS_PAUSED);
    // Inserting under an id that is present replaces its record and still returns 1.
    EXPECT_EQ(table.saveTask(7, b, true, false), 1) << "replaces";
    boost::shared_ptr<fd::DownloadTaskInfo> found;
    ASSERT_EQ(table.getTaskInfo(7, found), 0);
    EXPECT_EQ(found.get(), b.get());

    // With both flags set the id is removed even though the record passed is empty; removing an
    // absent id returns -1.
    EXPECT_EQ(table.saveTask(7, empty, true, true), 1) << "remove wins over insert";
    EXPECT_FALSE(table.hasTask(7));
    EXPECT_EQ(table.saveTask(7, a, true, true), -1) << "remove of an absent id";
    EXPECT_FALSE(table.hasTask(7));
}

TEST(DLTaskCache, QueriesInIdOrder)
{
    fd::DLTaskCache table;
    std::vector<uint32_t> ids;
    // An empty table answers 0 with no ids.
    EXPECT_EQ(table.getTaskIdsByState(fd::DS_QUEUED, ids), 0);
    EXPECT_TRUE(ids.empty());

    auto queuedHigh = record(fd::DS_QUEUED);
    auto running = record(fd::DS_RUNNING);
    auto queuedLow = record(fd::DS_QUEUED);
    // Inserted out of order; 0xF0000000 is above INT32_MAX, and the queries below return ids
    // sorted as unsigned values, 3 < 20 < 0xF0000000.
    table.saveTask(0xF0000000u, queuedHigh, true, false);
    table.saveTask(20, running, true, false);
    table.saveTask(3, queuedLow, true, false);

    table.getTaskIdsByState(fd::DS_QUEUED, ids);
    EXPECT_EQ(ids, (std::vector<uint32_t>{3, 0xF0000000u}));
    ids.clear();
    table.getAllTaskIds(ids);
    EXPECT_EQ(ids, (std::vector<uint32_t>{3, 20, 0xF0000000u}));

    std::list<boost::shared_ptr<fd::DownloadTaskInfo>> records;
    table.getTaskInfosByState(fd::DS_QUEUED, records);
    ASSERT_EQ(records.size(), 2u);
    // Records come in id order too, so the first queued one is id 3.
    EXPECT_EQ(records.front().get(), queuedLow.get());
    records.clear();
    table.getAllTaskInfos(records);
    EXPECT_EQ(records.size(), 3u);

    boost::shared_ptr<fd::DownloadTaskInfo> kept = running;
    EXPECT_EQ(table.getTaskInfo(99, kept), -1);
    EXPECT_EQ(kept.get(), running.get()) << "an absent id leaves the pointer alone";

    // removeTask returns 0 once and -1 once the id is gone; clearTasks empties the table.
    EXPECT_EQ(table.removeTask(20), 0);
    EXPECT_EQ(table.removeTask(20), -1);
    EXPECT_EQ(table.clearTasks(), 0);
    EXPECT_FALSE(table.hasTask(3));
}

}  // namespace

/*
 * Tests the action-report table and how CTVRReportHelper sends a report. FindEntry looks rows up
 * by id. Constructing a helper, when its core has "tvr_reqcore" registered, makes one ActionReport
 * call. That call carries the row's log type and action, the two values, the MD5 of the device
 * information and an empty last text. The caller gives the values, or they come from the row, and
 * the client's own version fills a missing first one. A recording request core stands in for the
 * real one.
 */
#include "host/TVRActionReport.h"

#include "FakeCore.h"
#include "ITvrReqCore.h"
#include "RefusingReqCore.h"
#include "util/Security.h"
#include "util/System.h"
#include "util/StringEncoding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Records the action reports it is asked to send; every other request is refused.
class RecordingReqCore : public RefusingReqCore {
public:
    // One recorded call: the six texts in call order, plus what the user data carried.
    struct Sent {
        std::vector<std::string> texts;
        std::string tag;
        bool hasRelease;
    };
    std::vector<Sent> sent;

    // The six pointers are copied into std::string, so each must point to a string. A call without
    // user data records an empty tag and no release.
    int ActionReport(const char* name, const char* type, const char* p1, const char* p2, const char* p3,
                     const char* sid, const RequestUserData* userData) override {
        sent.push_back({{name, type, p1, p2, p3, sid}, userData ? userData->tag : "", userData && userData->release});
        return 0;
    }
};

std::string OwnVersion() {
    Util::UtilVersion v;
    v.Read();
    return Util::StringEncoding::toUtf8(v.GetVersionString());
}

// Each row's fields, compared text by text; an empty string marks a value the row leaves open.
TEST(ActionReport, TableRows) {
    struct Case {
        int id;
        const char* logType;
        const char* action;
        const char* value1;
        const char* value2;
    } cases[] = {
        {ACT_REG_YES, "user_log", "reg", "YES", "TVRNET"},
        {ACT_LOGIN_ONLOGIN, "user_log", "login", "onLogin", ""},
        {ACT_CLIENT_INS, "client_log", "ins", "", ""},
        {ACT_CLIENT_UPG, "client_log", "upg", "", ""},
        {ACT_MYGAME_RELOAD, "client_log", "mygame", "reload", ""},
        {ACT_PERCENTER_PAYMENT, "client_log", "percenter", "payment", ""},
        {ACT_SYSSET_CFINISH, "user_log", "sysset", "cfinish", ""},
        {ACT_DOWNLOAD_DON, "download_log", "don", "", ""},
    };
    for (const Case& c : cases) {
        const ActionReportEntry* e = CTVRReportHelper::FindEntry(c.id);
        ASSERT_NE(e, nullptr) << c.id;
        EXPECT_STREQ(e->logType, c.logType);
        EXPECT_STREQ(e->action, c.action);
        EXPECT_STREQ(e->value1, c.value1);
        EXPECT_STREQ(e->value2, c.value2);
        // The spare column is empty in every row checked here.
        EXPECT_STREQ(e->unused, "");
    }
    // An id with no row gives null rather than a default row.
    EXPECT_EQ(CTVRReportHelper::FindEntry(9999), nullptr);
    EXPECT_EQ(CTVRReportHelper::FindEntry(-1), nullptr);  // the end row is never found
}

TEST(ActionReport, SentThroughTheRequestCore) {
    FakeCore core;
    RecordingReqCore reqCore;
    // Without the request core nothing is sent (the failure is logged).
    CTVRReportHelper none(ACT_CLIENT_STP, &core);
    core.RegisterInterface(L"tvr_reqcore", static_cast<ITvrReqCore*>(&reqCore));

    // No values given: the first value becomes the client's own version and the second stays the
    // row's empty text.
    CTVRReportHelper start(ACT_CLIENT_STP, &core);
    // Both values given replace the row's empty ones.
    CTVRReportHelper update(ACT_CLIENT_UPG, &core, "1.0.0.1", "2.0.0.0");
    // Only the first value given: "NO" replaces the row's "YES", while the second keeps the row's
    // "TVRNET".
    CTVRReportHelper onlyFirst(ACT_REG_YES, &core, "NO");
    // An id with no row and a null core both send nothing, so the three calls above are the only
    // ones recorded.
    CTVRReportHelper unknown(9999, &core);
    CTVRReportHelper noCore(ACT_CLIENT_STP, nullptr);

    // The fifth text of every report is this MD5 of the device information.
    const std::string device = Util::USecurityTools::md5(Util::DiskId::getDeviceInfo());
    ASSERT_EQ(reqCore.sent.size(), 3u);
    EXPECT_EQ(reqCore.sent[0].texts, (std::vector<std::string>{"client_log", "stp", OwnVersion(), "", device, ""}));
    EXPECT_EQ(reqCore.sent[1].texts,
              (std::vector<std::string>{"client_log", "upg", "1.0.0.1", "2.0.0.0", device, ""}));
    EXPECT_EQ(reqCore.sent[2].texts, (std::vector<std::string>{"user_log", "reg", "NO", "TVRNET", device, ""}));
    // Each report goes out under the same tag and with no release callback.
    for (const auto& s : reqCore.sent) {
        EXPECT_EQ(s.tag, "log_report_action");
        EXPECT_FALSE(s.hasRelease);
    }
    // 32 characters: the MD5 digest written as hexadecimal.
    EXPECT_EQ(device.size(), 32u);
}

}  // namespace

#pragma once
// User and client action reports to the platform's statistics service. Making a
// CTVRReportHelper sends one report through the request core ("tvr_reqcore",
// command 447); nothing comes back. Shared by the host, the main window and the
// login, settings and tray plug-ins.
//
// Thread contract: the caller's thread (the user-interface thread in every use).
#include "IAppCore.h"

#include <string>

enum EActionReportId {
    ACT_REG_YES = 1001,
    ACT_REG_RET_LOGIN = 1002,
    ACT_REG_CLOSE = 1003,
    ACT_REG_INLOGIN = 1004,
    ACT_SPCESET_SAVE = 1005,
    ACT_SPCESET_SKIP = 1006,
    ACT_SPCESET_CLOSE = 1007,
    ACT_LOGIN_CLIENT = 1008,
    ACT_LOGIN_ONLOGIN = 1009,
    ACT_LOGIN_SUCCESS = 1010,
    ACT_CLIENT_INS = 2001,
    ACT_CLIENT_STP = 2002,
    ACT_CLIENT_UPG = 2003,
    ACT_MYGAME_YES = 3001,
    ACT_MYGAME_ADDLOCALGAME = 3002,
    ACT_MYGAME_BUY = 3003,
    ACT_MYGAME_NPLAY = 3004,
    ACT_MYGAME_LOCAL = 3005,
    ACT_MYGAME_DOWNLOAD = 3006,
    ACT_MYGAME_START = 3007,
    ACT_MYGAME_INSTALL = 3008,
    ACT_MYGAME_ADDLOCALNUM = 3009,
    ACT_MYGAME_RELOAD = 3010,
    ACT_CHECKCONFIG_CLICKNUM = 4001,
    ACT_PERCENTER_MYORDER = 5001,
    ACT_PERCENTER_CDKEY = 5002,
    ACT_PERCENTER_COUPON = 5003,
    ACT_PERCENTER_PAYMENT = 5004,
    ACT_NEWS_CLICK = 6001,
    ACT_NEWS_EXPOSALL = 6002,
    ACT_SYSSET_CHPATH = 7001,
    ACT_SYSSET_CALOGIN = 7002,
    ACT_SYSSET_CSTART = 7003,
    ACT_SYSSET_CALOAD = 7004,
    ACT_SYSSET_CFINISH = 7005,
    ACT_DOWNLOAD_DND = 8001,
    ACT_DOWNLOAD_DON = 8002,
};

// One row of the action table; the table ends with the row of id -1.
struct ActionReportEntry {
    int id;
    const char* logType;
    const char* action;
    const char* value1;
    const char* value2;
    const char* unused;  // empty in every row, never sent
};

// What one report carries, in the order ActionReport takes it (UTF-8 texts).
struct ActionReportRequest {
    std::string logType;
    std::string action;
    std::string value1;
    std::string value2;
    std::string deviceFingerprint;  // MD5 hex of the machine's device text
    std::string userId;             // empty before login
};

class CTVRReportHelper {
public:
    // Sends the report of actionId (nothing for an id that is not in the table or
    // a null core). Non-null value1 / value2 replace the row's values.
    CTVRReportHelper(int actionId, IAPP_interface::IAppCore* core, const char* value1 = nullptr,
                     const char* value2 = nullptr);

    // The table row of an id; null for an id that is not in it (the end row is
    // never found).
    static const ActionReportEntry* FindEntry(int actionId);
    // The report an id makes (row values, the program's version for 2002, the
    // replacements, fingerprint and user id); false when the id is unknown.
    static bool BuildRequest(int actionId, IAPP_interface::IAppCore* core, const char* value1, const char* value2,
                             ActionReportRequest& out);
};

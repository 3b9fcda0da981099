/*
 * Holds the demo server's data and the state it hands out, all behind one mutex. The data starts
 * as the built-in JSON set, and load() replaces its top-level members with those of the data
 * directory's demo.json. Login tokens, verified sessions, device IDs and purchases are also kept
 * here. Each change to them is saved to issued.json in the same directory and read back on the
 * next load. Readers get copies in which "${http}" and "${https}" are replaced by the base URLs
 * given to setBaseUrls. Methods named …Locked expect the caller to hold m_lock.
 */
#include "DemoData.h"

#include "RouteContext.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

namespace devplatform {
namespace {

// The built-in data set: one account, five games (three of them bought by the
// account, two recommended), the machine-configuration tables, every game's
// requirements and the version check's answer.
const char* const kBuiltInData = R"json(
{
  "account": {
    "name": "demo",
    "password": "demo123",
    "session": "demo-session-10001",
    "user_id": "10001",
    "user_name": "demo",
    "user_nick": "演示玩家",
    "user_sex": "1",
    "user_email": "demo@tolvaren.local",
    "user_add_time": "2025-01-02 10:00:00",
    "user_update_time": "2026-11-30 18:20:00",
    "user_login_time": "2026-12-14 09:15:00",
    "user_avatar_id": 3,
    "user_avatar_cache": "${http}/static/avatar/3.png",
    "user_brithday": "1995-05-05",
    "user_province_id": "11",
    "user_city_id": "1101",
    "user_avatar_1": "${http}/static/avatar/3_small.png",
    "user_avatar_2": "${http}/static/avatar/3_middle.png",
    "user_avatar_3": "${http}/static/avatar/3_large.png"
  },
  "portal_domain": "tolvaren.local",
  "captcha_code": "1234",
  "honor": { "level": 3, "experience": 120, "next_level_experience": 200 },
  "owned": [ 101, 102, 103 ],
  "recommended": [ 104, 105 ],
  "games": [
    {
      "gameID": 101, "gameName": "星海远征", "uuid": "6f1c1e52-101",
      "exeLogo": "${http}/static/games/101/icon.png", "gameLogo": "${http}/static/games/101/logo.png",
      "quickName": "xhyz", "zipName": "starsea.zip", "zipSize": 734003200, "zipDesc": "完整客户端",
      "setupName": "starsea_setup.exe", "setupSize": 12582912, "setupDesc": "安装程序",
      "exeName": "starsea.exe", "exeSize": 52428800, "exeDesc": "游戏主程序",
      "regKey": "StarSea", "regPath": "HKEY_CURRENT_USER\\Software\\Tolvaren\\StarSea",
      "installName": "install.bat", "installSize": 2048, "installDesc": "",
      "uninstallName": "uninstall.bat", "uninstallSize": 2048, "uninstallDesc": "",
      "cdKyes": "XHYZ-7K2M-Q9PA-31DF", "gameTime": 7260, "vPre": false,
      "gamePrice": "48.00", "gameBasePrice": "68.00"
    },
    {
      "gameID": 102, "gameName": "铁骑传说", "uuid": "6f1c1e52-102",
      "exeLogo": "${http}/static/games/102/icon.png", "gameLogo": "${http}/static/games/102/logo.png",
      "quickName": "tqcs", "zipName": "ironriders.zip", "zipSize": 1048576000, "zipDesc": "完整客户端",
      "setupName": "", "setupSize": 0, "setupDesc": "",
      "exeName": "ironriders.exe", "exeSize": 73400320, "exeDesc": "游戏主程序",
      "regKey": "", "regPath": "",
      "installName": "", "installSize": 0, "installDesc": "",
      "uninstallName": "", "uninstallSize": 0, "uninstallDesc": "",
      "cdKyes": "", "gameTime": 0, "vPre": false,
      "gamePrice": "30.00", "gameBasePrice": "30.00"
    },
    {
      "gameID": 103, "gameName": "Pixel Garden", "uuid": "6f1c1e52-103",
      "exeLogo": "${http}/static/games/103/icon.png", "gameLogo": "${http}/static/games/103/logo.png",
      "quickName": "pg", "zipName": "pixelgarden.zip", "zipSize": 157286400, "zipDesc": "",
      "setupName": "", "setupSize": 0, "setupDesc": "",
      "exeName": "garden.exe", "exeSize": 10485760, "exeDesc": "",
      "regKey": "", "regPath": "",
      "installName": "", "installSize": 0, "installDesc": "",
      "uninstallName": "", "uninstallSize": 0, "uninstallDesc": "",
      "cdKyes": "PG-0001-0002", "gameTime": 360, "vPre": false,
      "gamePrice": "0.00", "gameBasePrice": "0.00"
    },
    {
      "gameID": 104, "gameName": "雪原猎人", "uuid": "6f1c1e52-104",
      "exeLogo": "${http}/static/games/104/icon.png", "gameLogo": "${http}/static/games/104/logo.png",
      "quickName": "xyls", "zipName": "snowhunter.zip", "zipSize": 2097152, "zipDesc": "",
      "setupName": "", "setupSize": 0, "setupDesc": "",
      "exeName": "snowhunter.exe", "exeSize": 1048576, "exeDesc": "",
      "regKey": "", "regPath": "",
      "installName": "", "installSize": 0, "installDesc": "",
      "uninstallName": "", "uninstallSize": 0, "uninstallDesc": "",
      "cdKyes": "", "gameTime": 0, "vPre": false,
      "gamePrice": "25.00", "gameBasePrice": "50.00"
    },
    {
      "gameID": 105, "gameName": "Clockwork Harbor", "uuid": "6f1c1e52-105",
      "exeLogo": "${http}/static/games/105/icon.png", "gameLogo": "${http}/static/games/105/logo.png",
      "quickName": "ch", "zipName": "harbor.zip", "zipSize": 2097152, "zipDesc": "",
      "setupName": "", "setupSize": 0, "setupDesc": "",
      "exeName": "harbor.exe", "exeSize": 1048576, "exeDesc": "",
      "regKey": "", "regPath": "",
      "installName": "", "installSize": 0, "installDesc": "",
      "uninstallName": "", "uninstallSize": 0, "uninstallDesc": "",
      "cdKyes": "", "gameTime": 0, "vPre": false,
      "gamePrice": "58.00", "gameBasePrice": "58.00"
    }
  ],
  "pcconfig": {
    "gc": { "GeForce GTX 1050": 60, "GeForce GTX 1060": 80, "Radeon RX 580": 80 },
    "directx": { "DirectX 10": 40, "DirectX 11": 80, "DirectX 12": 100 },
    "cpu": { "Core i3-6100": 50, "Core i5-8400": 80, "Ryzen 5 2600": 80 },
    "os": { "Windows 7": 60, "Windows 10": 100 }
  },
  "game_config": {
    "101": {
      "pcTjCpu": "Core i5-8400", "pcTjGc": "GeForce GTX 1060", "pcTjMem": 8192,
      "pcTjDirectx": "DirectX 11", "pcTjOs": "Windows 10", "pcTjHd": 20480,
      "pcBzCpu": "Core i3-6100", "pcBzGc": "GeForce GTX 1050", "pcBzMem": 4096,
      "pcBzDirectx": "DirectX 10", "pcBzOs": "Windows 7", "pcBzHd": 15360
    },
    "102": {
      "pcTjCpu": "Ryzen 5 2600", "pcTjGc": "Radeon RX 580", "pcTjMem": 16384,
      "pcTjDirectx": "DirectX 12", "pcTjOs": "Windows 10", "pcTjHd": 40960,
      "pcBzCpu": "Core i5-8400", "pcBzGc": "GeForce GTX 1060", "pcBzMem": 8192,
      "pcBzDirectx": "DirectX 11", "pcBzOs": "Windows 10", "pcBzHd": 30720
    },
    "103": {
      "pcTjCpu": "Core i3-6100", "pcTjGc": "GeForce GTX 1050", "pcTjMem": 4096,
      "pcTjDirectx": "DirectX 10", "pcTjOs": "Windows 7", "pcTjHd": 2048,
      "pcBzCpu": "Core i3-6100", "pcBzGc": "GeForce GTX 1050", "pcBzMem": 2048,
      "pcBzDirectx": "DirectX 10", "pcBzOs": "Windows 7", "pcBzHd": 1024
    },
    "104": {
      "pcTjCpu": "Core i5-8400", "pcTjGc": "GeForce GTX 1060", "pcTjMem": 8192,
      "pcTjDirectx": "DirectX 11", "pcTjOs": "Windows 10", "pcTjHd": 10240,
      "pcBzCpu": "Core i3-6100", "pcBzGc": "GeForce GTX 1050", "pcBzMem": 4096,
      "pcBzDirectx": "DirectX 10", "pcBzOs": "Windows 7", "pcBzHd": 8192
    },
    "105": {
      "pcTjCpu": "Core i5-8400", "pcTjGc": "Radeon RX 580", "pcTjMem": 8192,
      "pcTjDirectx": "DirectX 12", "pcTjOs": "Windows 10", "pcTjHd": 25600,
      "pcBzCpu": "Core i3-6100", "pcBzGc": "GeForce GTX 1050", "pcBzMem": 4096,
      "pcBzDirectx": "DirectX 11", "pcBzOs": "Windows 7", "pcBzHd": 20480
    }
  },
  "version_check": {
    "code": 1,
    "msg": "",
    "data": {
      "update_type": "NoUpdate",
      "version": "1.0.0.2",
      "update_content": "修复了若干问题",
      "file": "${https}/download/update/TvrUpdatePackage.zip",
      "filemd5": "",
      "filesize": "0"
    }
  }
}
)json";

// The search resumes after the inserted text, so a replacement that itself contains what cannot be
// matched again. An empty what returns at once because it would match at every position.
void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
    if (what.empty())
        return;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + with.size()))
        text.replace(pos, what.size(), with);
}

}  // namespace

// The built-in set is parsed once here; load() only replaces top-level members of it.
DemoData::DemoData() {
    ParseJson(kBuiltInData, m_root);
}

// Reads demo.json before taking the lock; a file that is not a JSON object fails the call before
// any state changes. A missing demo.json is not an error and keeps the built-in data.
bool DemoData::load(const std::string& dataDir, std::string& error) {
    Json::Value overrides(Json::objectValue);
    const std::string path = dataDir + "/demo.json";
    std::ifstream in(path, std::ios::binary);
    if (in) {
        std::stringstream text;
        text << in.rdbuf();
        if (!ParseJson(text.str(), overrides) || !overrides.isObject()) {
            error = path + " is not a JSON object";
            return false;
        }
    }
    std::lock_guard<std::mutex> hold(m_lock);
    m_issuedFile = dataDir + "/issued.json";
    // Adds to the maps already in memory rather than clearing them, so saved tokens, sessions,
    // devices and purchases join anything issued earlier in this run.
    loadIssuedLocked();
    // The data set's members replace the built-in ones (none without demo.json).
    for (const std::string& name : overrides.getMemberNames())
        m_root[name] = overrides[name];
    // What was bought stays bought, whatever list the data set starts with.
    for (long long id : m_bought)
        ownLocked(id);
    return true;
}

// {"tokens":{"<tkinf>|<tkrsig>|<tkmsig>":"<session>"},"sessions":[..],"devices":{"<sn>":"<uuid>"},
//  "bought":[<game id>..]}
void DemoData::loadIssuedLocked() {
    // A missing file is a normal first run and is silent; a damaged one is reported and ignored as
    // a whole.
    std::ifstream in(m_issuedFile, std::ios::binary);
    if (!in)
        return;  // a first run
    std::stringstream text;
    text << in.rdbuf();
    Json::Value issued;
    if (!ParseJson(text.str(), issued) || !issued.isObject()) {
        std::cerr << "devplatform: " << m_issuedFile << " is damaged; earlier logins are forgotten\n";
        return;
    }
    // Entries of the wrong type are skipped one by one, and a missing member iterates as empty, so
    // a partly valid file still restores what it can.
    const Json::Value& tokens = issued["tokens"];
    if (tokens.isObject())
        for (const std::string& key : tokens.getMemberNames())
            if (tokens[key].isString())
                m_tokens[key] = tokens[key].asString();
    for (const Json::Value& sid : issued["sessions"])
        if (sid.isString())
            m_sessions.insert(sid.asString());
    const Json::Value& devices = issued["devices"];
    if (devices.isObject())
        for (const std::string& sn : devices.getMemberNames())
            if (devices[sn].isString())
                m_devices[sn] = devices[sn].asString();
    for (const Json::Value& id : issued["bought"])
        if (id.isIntegral())
            m_bought.insert(id.asLargestInt());
}

// Written to a temporary file and renamed over the old one: a server ended
// mid-write leaves the previous state, never half of one.
void DemoData::saveIssuedLocked() const {
    // Until load() has set the file name, changes stay in memory only.
    if (m_issuedFile.empty())
        return;
    Json::Value issued(Json::objectValue);
    issued["tokens"] = Json::Value(Json::objectValue);
    for (const auto& [key, sid] : m_tokens)
        issued["tokens"][key] = sid;
    issued["sessions"] = Json::Value(Json::arrayValue);
    for (const std::string& sid : m_sessions)
        issued["sessions"].append(sid);
    issued["devices"] = Json::Value(Json::objectValue);
    for (const auto& [sn, uuid] : m_devices)
        issued["devices"][sn] = uuid;
    issued["bought"] = Json::Value(Json::arrayValue);
    for (long long id : m_bought)
        issued["bought"].append(Json::Int64(id));
    Json::StreamWriterBuilder writer;
    // An empty indentation writes the whole state on one line.
    writer["indentation"] = "";
    const std::string text = Json::writeString(writer, issued) + "\n";
    const std::string temp = m_issuedFile + ".tmp";
    // Owner only: the tokens sign a user in.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // A short write counts as a failure, as does an error from close().
    bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0 && ::close(fd) != 0)
        written = false;
    // The rename happens only after a complete write, so a failure keeps the previous issued.json;
    // failures are reported but not returned to the caller.
    if (!written || std::rename(temp.c_str(), m_issuedFile.c_str()) != 0)
        std::cerr << "devplatform: cannot write " << m_issuedFile << "; logins and purchases of this run will be forgotten\n";
}

// Stored values are not rewritten here; they are substituted at read time by expandLocked, so a
// change applies to every later get().
void DemoData::setBaseUrls(const std::string& httpBase, const std::string& httpsBase) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_httpBase = httpBase;
    m_httpsBase = httpsBase;
}

Json::Value DemoData::expandLocked(const Json::Value& value) const {
    if (value.isString()) {
        std::string text = value.asString();
        ReplaceAll(text, "${http}", m_httpBase);
        ReplaceAll(text, "${https}", m_httpsBase);
        return Json::Value(text);
    }
    if (value.isArray()) {
        Json::Value out(Json::arrayValue);
        for (const Json::Value& item : value)
            out.append(expandLocked(item));
        return out;
    }
    if (value.isObject()) {
        Json::Value out(Json::objectValue);
        for (const std::string& name : value.getMemberNames())
            out[name] = expandLocked(value[name]);
        return out;
    }
    return value;
}

Json::Value DemoData::get(const std::string& member) const {
    std::lock_guard<std::mutex> hold(m_lock);
    // find() does not insert the way operator[] does, so looking up a missing member returns null
    // and leaves m_root unchanged.
    const Json::Value* found = m_root.find(member.data(), member.data() + member.size());
    return found ? expandLocked(*found) : Json::Value();
}

void DemoData::set(const std::string& member, const Json::Value& value) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_root[member] = value;
}

// Records each game both in the "owned" list and in m_bought. m_bought is what is saved, and
// load() uses it to put the game back into "owned" after a restart.
void DemoData::addOwned(const std::vector<long long>& gameIds) {
    std::lock_guard<std::mutex> hold(m_lock);
    for (long long id : gameIds) {
        ownLocked(id);
        m_bought.insert(id);
    }
    saveIssuedLocked();
}

// Resets a missing or non-array "owned" member to an empty array; an ID already present is not
// added twice.
void DemoData::ownLocked(long long gameId) {
    Json::Value& owned = m_root["owned"];
    if (!owned.isArray()) owned = Json::Value(Json::arrayValue);
    for (const Json::Value& have : owned)
        if (have.isIntegral() && have.asLargestInt() == gameId)
            return;
    owned.append(Json::Int64(gameId));
}

// Merges two levels deep. For a target of {"a":{"x":1,"y":2},"b":3} and a patch of
// {"a":{"y":5},"c":4}, the result is {"a":{"x":1,"y":5},"b":3,"c":4}. Values below the second
// level, and any member where either side is not an object, are replaced whole; a missing member
// is created and takes the patch.
void DemoData::merge(const std::string& member, const Json::Value& patch) {
    std::lock_guard<std::mutex> hold(m_lock);
    Json::Value& target = m_root[member];
    if (!target.isObject() || !patch.isObject()) {
        target = patch;
        return;
    }
    for (const std::string& name : patch.getMemberNames()) {
        if (target[name].isObject() && patch[name].isObject()) {
            for (const std::string& inner : patch[name].getMemberNames())
                target[name][inner] = patch[name][inner];
        } else {
            target[name] = patch[name];
        }
    }
}

// Goes through get(), so the account's URLs come back expanded.
Json::Value DemoData::account() const { return get("account"); }

Json::Value DemoData::games() const { return get("games"); }

// Searches an expanded copy, so the returned game has expanded URLs. An unknown ID, or a game
// without an integral gameID, yields null.
Json::Value DemoData::findGame(long long gameId) const {
    const Json::Value all = games();
    for (const Json::Value& game : all)
        if (game["gameID"].isIntegral() && game["gameID"].asLargestInt() == gameId)
            return game;
    return Json::Value();
}

std::string DemoData::newCaptchaSession() {
    // The random ID is made before the lock is taken, so the lock is held only for the map update.
    const std::string sid = RandomHex(16);
    std::lock_guard<std::mutex> hold(m_lock);
    // Records the captcha_code in force at this moment, so changing it later does not affect
    // sessions already handed out; nothing in this class removes captcha sessions or saves them.
    m_captchaSessions[sid] = m_root["captcha_code"].asString();
    return sid;
}

bool DemoData::captchaSessionKnown(const std::string& sid) const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_captchaSessions.count(sid) != 0;
}

bool DemoData::checkCaptcha(const std::string& sid, const std::string& code) const {
    std::lock_guard<std::mutex> hold(m_lock);
    const auto it = m_captchaSessions.find(sid);
    // An unknown session fails, and the code must match exactly, case included.
    return it != m_captchaSessions.end() && it->second == code;
}

LoginTokens DemoData::issueTokens() {
    LoginTokens tokens{RandomHex(16), RandomHex(16), RandomHex(16)};
    std::lock_guard<std::mutex> hold(m_lock);
    // The three tokens, joined with "|", form the key to the account's session as it stands now.
    // That session becomes valid through verifyTokens, not here.
    m_tokens[tokens.tkinf + "|" + tokens.tkrsig + "|" + tokens.tkmsig] = m_root["account"]["session"].asString();
    saveIssuedLocked();
    return tokens;
}

std::string DemoData::verifyTokens(const LoginTokens& tokens) {
    std::lock_guard<std::mutex> hold(m_lock);
    const auto it = m_tokens.find(tokens.tkinf + "|" + tokens.tkrsig + "|" + tokens.tkmsig);
    if (it == m_tokens.end())
        return std::string();
    // Only the first verification of a session adds it and rewrites the file; later ones reuse the
    // entry. The tokens stay in m_tokens and keep working.
    if (m_sessions.insert(it->second).second)
        saveIssuedLocked();
    return it->second;
}

bool DemoData::sessionValid(const std::string& sid) const {
    std::lock_guard<std::mutex> hold(m_lock);
    // The demo account's own session is always valid, so a client can be pointed
    // at the server with a saved session.
    return !sid.empty() && (m_sessions.count(sid) != 0 || sid == m_root["account"]["session"].asString());
}

// A known serial number returns its ID even when registerIt is false. An unknown one yields an
// empty string unless registerIt is true, in which case a new ID is derived from sn alone and
// saved.
std::string DemoData::deviceUuid(const std::string& sn, bool registerIt) {
    std::lock_guard<std::mutex> hold(m_lock);
    const auto it = m_devices.find(sn);
    if (it != m_devices.end())
        return it->second;
    if (!registerIt)
        return std::string();
    const std::string uuid = "dev-" + Md5Hex(sn).substr(0, 24);
    m_devices[sn] = uuid;
    saveIssuedLocked();
    return uuid;
}

// Adds to the stored total, with a missing gameTime counting as 0: 7260 plus 600 seconds gives
// 7860. An unknown gameId changes nothing, and play time is not written to issued.json.
void DemoData::addPlayTime(long long gameId, long long seconds) {
    std::lock_guard<std::mutex> hold(m_lock);
    for (Json::Value& game : m_root["games"]) {
        if (game["gameID"].isIntegral() && game["gameID"].asLargestInt() == gameId) {
            game["gameTime"] = Json::Value(static_cast<Json::Int64>(game["gameTime"].asLargestInt() + seconds));
            return;
        }
    }
}

}  // namespace devplatform

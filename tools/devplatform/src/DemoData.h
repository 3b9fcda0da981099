#pragma once
// The demo data set of the development platform and the platform's little state
// (issued captcha sessions, login tokens, user sessions, registered devices, the
// version-check answer).
//
// The data is one JSON document: built in (see DemoData.cpp), with the top-level
// members of <data folder>/demo.json, when that file exists, replacing the
// built-in ones. String values may hold "${http}" and "${https}", which expand()
// turns into the servers' base URLs.
//
// What the platform issues and must recognise after a restart (login tokens,
// user sessions, registered devices) and the games bought on it are kept in
// <data folder>/issued.json (mode 0600), rewritten whenever it grows, so a
// client's saved login of an earlier run still signs in and a bought game
// stays bought.
//
// Thread safety: every member function locks; handlers of both servers call them
// from many threads.
#include <json/json.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace devplatform {

struct LoginTokens {
    std::string tkinf;
    std::string tkrsig;
    std::string tkmsig;
};

class DemoData {
public:
    DemoData();

    // Reads <dataDir>/demo.json when it exists; false with a reason when it is
    // there but not a JSON object. Reads what earlier runs issued from
    // <dataDir>/issued.json (a damaged one is ignored, with a line on stderr)
    // and keeps it there from now on.
    bool load(const std::string& dataDir, std::string& error);
    void setBaseUrls(const std::string& httpBase, const std::string& httpsBase);

    // A copy of a top-level member (null when absent), with base URLs expanded.
    Json::Value get(const std::string& member) const;
    // Replaces a top-level member.
    void set(const std::string& member, const Json::Value& value);
    // Merges the members of patch into the object member (used by /__dev routes).
    void merge(const std::string& member, const Json::Value& patch);

    // The demo account ("account" member).
    Json::Value account() const;
    // The games of the data set with the given ids, in id order of the set.
    Json::Value games() const;
    Json::Value findGame(long long gameId) const;

    // Account service: a captcha session id, and whether a code is right for it.
    std::string newCaptchaSession();
    bool captchaSessionKnown(const std::string& sid) const;
    bool checkCaptcha(const std::string& sid, const std::string& code) const;
    // Token service: tokens for a successful password check.
    LoginTokens issueTokens();
    // Push service: the user session for a token set; empty when the set is unknown.
    std::string verifyTokens(const LoginTokens& tokens);
    bool sessionValid(const std::string& sid) const;
    // Device registry: the uuid of a machine serial; registering (a public key
    // given) makes one when there is none. Empty when the serial is unknown and
    // not registered.
    std::string deviceUuid(const std::string& sn, bool registerIt);
    // Play time reported for a game (seconds), added to the game's "gameTime".
    void addPlayTime(long long gameId, long long seconds);
    // A purchase: the games join the account's "owned" list (those already
    // there stay once), and stay there after a restart.
    void addOwned(const std::vector<long long>& gameIds);

private:
    Json::Value expandLocked(const Json::Value& value) const;
    void ownLocked(long long gameId);
    void loadIssuedLocked();
    void saveIssuedLocked() const;

    mutable std::mutex m_lock;  // guards everything below
    Json::Value m_root;
    std::string m_httpBase;
    std::string m_httpsBase;
    std::string m_issuedFile;  // empty until load(): nothing is kept
    std::map<std::string, std::string> m_captchaSessions;  // sid -> code
    std::map<std::string, std::string> m_tokens;           // tkinf -> user session
    std::set<std::string> m_sessions;
    std::map<std::string, std::string> m_devices;          // sn -> uuid
    std::set<long long> m_bought;                          // games bought through the store pages
};

}  // namespace devplatform

// Registration of this installation with the platform: a key pair generated
// here, the public key sent with the session id and the device text, the uuid
// and both keys stored in the user's data service once the platform answered.
// The private key is never logged.
#include "CMainWndCore.h"

#include "mainwnd/MainWndShared.h"
#include "util/Security.h"
#include "util/StringEncoding.h"
#include "util/System.h"

#include <cstring>

// Looked up on each call, so it is null whenever the data service is not available.
IDataInteraction* CMainWndCore::DataService() const
{
    return mainwnd::LookUp<IDataInteraction>(m_pAppCore, TvrDataManager::kServiceName);
}

void CMainWndCore::OnParseClientUuid(const std::wstring& uuid)
{
    IDataInteraction* data = DataService();
    if (!data)
        return;
    // Cleared before loading, so a failed load leaves no keys from an earlier session.
    m_ClientKeys = ClientKeysRecord();
    const bool stored = data->LoadClientKeys(m_ClientKeys);
    // A new pair is made when nothing is stored or the reply asks for a key. The uuid argument is
    // unused on this path; the uuid arrives with the registration reply instead.
    if (!stored || uuid == L"need_key") {
        Util::RSA_KEY key;
        if (!Util::Crypt::Gen_rsa_key(key)) {
            MW_LOG(Util::Log::Err) << "CMainWndCore::OnParseClientUuid | the key pair could not be made.";
            return;
        }
        m_ClientKeys.publicKey = key.publicKey;
        m_ClientKeys.privateKey = key.privateKey;
        // The local copy of the private key is overwritten, so only m_ClientKeys keeps it.
        std::fill(key.privateKey.begin(), key.privateKey.end(), '\0');
        OnRegisterWithPublicKey(m_ClientKeys.publicKey);
        return;
    }
    if (uuid.empty()) {
        MW_LOG(Util::Log::Err) << "CMainWndCore::OnParseClientUuid | uuid is null.";
        return;
    }
    // Kept in memory only; nothing is saved on this path.
    m_ClientKeys.uuid = Util::StringEncoding::unicodeToMbcs(uuid.c_str());
}

void CMainWndCore::OnRegisterWithPublicKey(const std::string& publicKey)
{
    std::wstring sid;
    GetSid(sid);
    if (sid.empty()) {
        MW_LOG(Util::Log::Err) << "CMainWndCore::OnRegisterWithPublicKey | sid is null.";
        return;
    }
    ITvrReqMethod* methods = ReqMethods();
    if (!methods)
        return;
    RequestUserData request{};
    std::strncpy(request.tag, "get_client_uuid", sizeof request.tag - 1);
    const std::string device = Util::DiskId::getDeviceInfo();
    methods->RegisterClientWithPublicKey(Util::StringEncoding::unicodeToMbcs(sid.c_str()).c_str(), device.c_str(),
                                         publicKey.c_str(), &request);
}

void CMainWndCore::OnParseRegisterWithPublicKey(const std::wstring& uuid)
{
    if (uuid.empty()) {
        MW_LOG(Util::Log::Err) << "CMainWndCore::OnParseRegisterWithPublicKey | uuid is null.";
        return;
    }
    IDataInteraction* data = DataService();
    if (!data)
        return;
    // The keys made in OnParseClientUuid are saved together with the new uuid. The result of the
    // save is not checked.
    m_ClientKeys.uuid = Util::StringEncoding::unicodeToMbcs(uuid.c_str());
    data->SaveClientKeys(m_ClientKeys);
}

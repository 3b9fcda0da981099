/*
 * Carries host events to models. The one BaseEventEventProcessor's OnEvent picks an On* method by
 * event code, and each On* fires the delegate of the same event. ModelManager's AddModel and
 * RemoveModel hook a model's six IBaseModel handlers onto those delegates or take them off. It
 * also keeps a list of the added models, each once, in order of adding.
 */
#include "comm/BaseModel.h"

#include <algorithm>

#include "BaseEventProcessor.h"

// Each On* method fires its delegate with the arguments unchanged and returns what that call
// returns; ModelManager::AddModel fills the six delegates.
int BaseModelEventDelegate::OnOtherEvent(uint32_t hcode, intptr_t param0, intptr_t param1,
                                         intptr_t param2, intptr_t param3) {
    return DelegateOtherEvent(hcode, param0, param1, param2, param3);
}
int BaseModelEventDelegate::OnLoginEvent(ePARAM0_LogCode code, intptr_t param1) {
    return DelegateLoginEvent(code, param1);
}
int BaseModelEventDelegate::OnSystemEvent(enSystemEventParam0 code) {
    return DelegateSystemEvent(code);
}
int BaseModelEventDelegate::OnLogout() { return DelegateLogout(); }
int BaseModelEventDelegate::OnPreExit() { return DelegatePreExit(); }
int BaseModelEventDelegate::OnExitApp() { return DelegateExitApp(); }

const boost::shared_ptr<BaseEventEventProcessor>& BaseEventEventProcessor::Instance() {
    // The reference stays valid across calls, so every AddModel, RemoveModel and OnEvent works on
    // the same delegates.
    static const boost::shared_ptr<BaseEventEventProcessor> processor(new BaseEventEventProcessor());
    return processor;
}

int BaseEventEventProcessor::OnEvent(uint32_t hcode, intptr_t param0, intptr_t param1, intptr_t param2,
                                     intptr_t param3) {
    // param0 is cast to the login or system code enum only for those two events; every other code,
    // known or not, reaches OnOtherEvent with all four parameters.
    switch (hcode) {
    case E_EVENT_HCODE_EXITAPP:
        return OnExitApp();
    case E_EVENT_HCODE_LOGIN:
        return OnLoginEvent(static_cast<ePARAM0_LogCode>(param0), param1);
    case E_EVENT_HCODE_LOGOUT:
        return OnLogout();
    case E_EVENT_HCODE_PRE_EXIT:
        return OnPreExit();
    case E_EVENT_HCODE_SYSTEM:
        return OnSystemEvent(static_cast<enSystemEventParam0>(param0));
    default:
        return OnOtherEvent(hcode, param0, param1, param2, param3);
    }
}

ModelManager* ModelManagerFactory::m_pModelMgr = nullptr;

// m_pModelMgr stays null until the first call assigns it while initialising the local static.
ModelManager* ModelManagerFactory::GetModelMgr() {
    // Made once even when two threads ask first at the same time.
    static ModelManager* const made = m_pModelMgr = new ModelManager();
    return made;
}

ModelManager::~ModelManager() {
    m_models.clear();
}

bool ModelManager::IsModelExist(IBaseModel* model) const {
    if (!model || m_models.empty())
        return false;
    return std::find(m_models.begin(), m_models.end(), model) != m_models.end();
}

int ModelManager::AddModel(IBaseModel* model) {
    // A duplicate is refused before any delegate is touched, so a model is never subscribed twice;
    // 0 comes back whether it was added or not.
    if (!model || IsModelExist(model))
        return 0;
    BaseModelEventDelegate& p = *BaseEventEventProcessor::Instance();
    p.DelegateOtherEvent += Util::MakeDelegate(model, &IBaseModel::OnOtherEvent);
    p.DelegateLoginEvent += Util::MakeDelegate(model, &IBaseModel::OnLoginEvent);
    p.DelegateSystemEvent += Util::MakeDelegate(model, &IBaseModel::OnSystemEvent);
    p.DelegateLogout += Util::MakeDelegate(model, &IBaseModel::OnLogout);
    p.DelegatePreExit += Util::MakeDelegate(model, &IBaseModel::OnPreExit);
    p.DelegateExitApp += Util::MakeDelegate(model, &IBaseModel::OnExitApp);
    m_models.push_back(model);
    return 0;
}

int ModelManager::RemoveModel(IBaseModel* model) {
    if (!model)
        return 0;
    // This also unsubscribes a model that was never added; the erase below then finds nothing.
    BaseModelEventDelegate& p = *BaseEventEventProcessor::Instance();
    p.DelegateOtherEvent -= Util::MakeDelegate(model, &IBaseModel::OnOtherEvent);
    p.DelegateLoginEvent -= Util::MakeDelegate(model, &IBaseModel::OnLoginEvent);
    p.DelegateSystemEvent -= Util::MakeDelegate(model, &IBaseModel::OnSystemEvent);
    p.DelegateLogout -= Util::MakeDelegate(model, &IBaseModel::OnLogout);
    p.DelegatePreExit -= Util::MakeDelegate(model, &IBaseModel::OnPreExit);
    p.DelegateExitApp -= Util::MakeDelegate(model, &IBaseModel::OnExitApp);
    auto it = std::find(m_models.begin(), m_models.end(), model);
    if (it != m_models.end())
        m_models.erase(it);
    return 0;
}

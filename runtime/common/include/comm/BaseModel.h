#pragma once
// The model framework of the common library: a module implements IBaseModel and
// adds itself to the ModelManager to follow the login, the network and the exit
// without an event handler of its own. The library's base event processor (an
// event handler at level 4) turns events 100 to 104 into IBaseModel calls and
// fans each out to every added model, oldest first; the newest model's result
// is the processor's result.
//
// Threads: none of this locks. Events arrive on the user-interface thread, and
// models are added and removed there.
#include <cstdint>
#include <vector>

#include "EventIds.h"
#include "comm/CommExport.h"
#include "comm/Delegate.h"

class IBaseModel {
public:
    // Every event that is none of the five below (the core's own, 126, 901 to 903...).
    virtual int OnOtherEvent(uint32_t hcode, intptr_t param0, intptr_t param1, intptr_t param2,
                             intptr_t param3) = 0;
    // E_EVENT_HCODE_LOGIN: param0 as the code, and param1.
    virtual int OnLoginEvent(ePARAM0_LogCode code, intptr_t param1) = 0;
    // E_EVENT_HCODE_SYSTEM: param0 as the code.
    virtual int OnSystemEvent(enSystemEventParam0 code) = 0;
    virtual int OnLogout() = 0;   // E_EVENT_HCODE_LOGOUT
    virtual int OnPreExit() = 0;  // E_EVENT_HCODE_PRE_EXIT
    virtual int OnExitApp() = 0;  // E_EVENT_HCODE_EXITAPP

protected:
    // Models are owned by their modules, never deleted through this interface.
    ~IBaseModel() = default;
};

// An IBaseModel whose every operation fires its delegate and returns the
// delegate's result (0 when nothing is bound).
class TVR_COMM_API BaseModelEventDelegate : public IBaseModel {
public:
    BaseModelEventDelegate() = default;
    virtual ~BaseModelEventDelegate() = default;

    int OnOtherEvent(uint32_t hcode, intptr_t param0, intptr_t param1, intptr_t param2,
                     intptr_t param3) override;
    int OnLoginEvent(ePARAM0_LogCode code, intptr_t param1) override;
    int OnSystemEvent(enSystemEventParam0 code) override;
    int OnLogout() override;
    int OnPreExit() override;
    int OnExitApp() override;

    Util::Delegate<int(uint32_t, intptr_t, intptr_t, intptr_t, intptr_t)> DelegateOtherEvent;
    Util::Delegate<int(ePARAM0_LogCode, intptr_t)> DelegateLoginEvent;
    Util::Delegate<int(enSystemEventParam0)> DelegateSystemEvent;
    Util::Delegate<int()> DelegateLogout;
    Util::Delegate<int()> DelegatePreExit;
    Util::Delegate<int()> DelegateExitApp;
};

// The models added to the base event processor. Does not own them: a model is
// removed before it dies.
class TVR_COMM_API ModelManager {
public:
    ModelManager() = default;
    // Forgets the models without unbinding them.
    virtual ~ModelManager();
    ModelManager(const ModelManager&) = delete;
    ModelManager& operator=(const ModelManager&) = delete;

    // Binds the model's six operations to the processor and lists it; a null or
    // already listed model changes nothing. Returns 0.
    int AddModel(IBaseModel* model);
    // Unbinds the model's six operations and unlists it. Returns 0.
    int RemoveModel(IBaseModel* model);

private:
    bool IsModelExist(IBaseModel* model) const;

    std::vector<IBaseModel*> m_models;  // in the order they were added
};

class TVR_COMM_API ModelManagerFactory {
public:
    // The one manager of the process, made on the first call and never destroyed.
    static ModelManager* GetModelMgr();

private:
    static ModelManager* m_pModelMgr;
};

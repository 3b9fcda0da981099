#pragma once
// CHotContainer (layout tag "HotContainer"): a container that tells its callback
// when the mouse enters it (a game tile tells the game manager). Main window only.
#include "duilib/UIlib.h"

class CHotContainer;

class IHotContainerCallBack {
public:
    virtual void OnHotEnter(CHotContainer* pContainer) = 0;
    virtual ~IHotContainerCallBack() = default;
};

class CHotContainer : public DuiLib::CContainerUI {
public:
    CHotContainer();
    void DoEvent(DuiLib::TEventUI& event) override;

    // Not owned; null at construction.
    void SetCallback(IHotContainerCallBack* pCallback) { m_pCallback = pCallback; }
    IHotContainerCallBack* GetCallback() const { return m_pCallback; }

private:
    IHotContainerCallBack* m_pCallback = nullptr;
};

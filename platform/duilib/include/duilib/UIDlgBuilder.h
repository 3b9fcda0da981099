#pragma once
// CDialogBuilder: builds a control tree from an XML layout. The layout is read
// from the skin archive, or from the resource folder, by a path in which "\"
// and "/" both separate folders; a text that starts with "<" is the layout
// itself. Tags the kit does not know go to the builder callback, which returns
// a new control or null (the element and its children are then skipped).
//
// A malformed or missing layout yields null and an error message
// (GetLastErrorMessage), never a crash.
#include "duilib/UIControl.h"

namespace DuiLib {

class IDialogBuilderCallback {
public:
    virtual CControlUI* CreateControl(LPCTSTR pstrClass) = 0;

protected:
    ~IDialogBuilderCallback() = default;
};

class CDialogBuilder {
public:
    CDialogBuilder();
    ~CDialogBuilder();
    CDialogBuilder(const CDialogBuilder&) = delete;
    CDialogBuilder& operator=(const CDialogBuilder&) = delete;

    // Builds the layout; with a manager and no parent, the layout's Window
    // element (size, caption, fonts, defaults...) is applied to the manager.
    // With a parent container, the built controls are added to it.
    CControlUI* Create(LPCTSTR xml, LPCTSTR type = nullptr, IDialogBuilderCallback* pCallback = nullptr,
                       CPaintManagerUI* pManager = nullptr, CControlUI* pParent = nullptr);
    // Builds again from the layout last read.
    CControlUI* Create(IDialogBuilderCallback* pCallback = nullptr, CPaintManagerUI* pManager = nullptr,
                       CControlUI* pParent = nullptr);
    CDuiString GetLastErrorMessage() const;
    CDuiString GetLastErrorLocation() const;

    // The control the kit makes for a built-in tag, or null.
    static CControlUI* CreateBuiltinControl(LPCTSTR pstrClass);

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace DuiLib

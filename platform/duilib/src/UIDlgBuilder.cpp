/*
 * Builds a control tree from layout markup. Create accepts either inline markup or a resource
 * name, parses it into a document kept in Impl, and then walks that document with Build. A Window
 * root first passes its attributes, fonts and default attribute lists to the paint manager, and
 * its remaining children become controls. BuildNode creates each control, applies the manager's
 * defaults and then the node's own attributes, builds its children recursively, and adds it to its
 * parent. Failures are recorded for GetLastErrorMessage and GetLastErrorLocation, and the second
 * Create rebuilds from the last parsed document.
 */
#include "duilib/UIDlgBuilder.h"

#include <vector>

#include "Markup.h"
#include "duilib/UIlib.h"
#include "util/Log.h"

namespace DuiLib {

namespace {
constexpr const char* kLog = "DuiLib";
}  // namespace

// The document stays alive between calls so the second Create can build again. source names the
// input in log lines and error locations.
struct CDialogBuilder::Impl {
    std::unique_ptr<MarkupNode> document;
    CDuiString source;
    CDuiString error;
    CDuiString location;

    CControlUI* Build(IDialogBuilderCallback* callback, CPaintManagerUI* pm, CControlUI* parent);
    CControlUI* BuildNode(const MarkupNode& node, IDialogBuilderCallback* callback, CPaintManagerUI* pm,
                          CContainerUI* parent);
    void ApplyWindow(const MarkupNode& window, CPaintManagerUI* pm);
};

CDialogBuilder::CDialogBuilder() : m_impl(std::make_unique<Impl>()) {}
CDialogBuilder::~CDialogBuilder() = default;

// Tags match exactly and are case-sensitive. Null lets the caller's callback try the tag instead.
CControlUI* CDialogBuilder::CreateBuiltinControl(LPCTSTR pstrClass) {
    const CDuiString tag(pstrClass);
    if (tag == L"Control") return new CControlUI;
    if (tag == L"Container") return new CContainerUI;
    if (tag == L"VerticalLayout") return new CVerticalLayoutUI;
    if (tag == L"HorizontalLayout") return new CHorizontalLayoutUI;
    if (tag == L"TileLayout") return new CTileLayoutUI;
    if (tag == L"TabLayout") return new CTabLayoutUI;
    if (tag == L"Label") return new CLabelUI;
    if (tag == L"Text") return new CTextUI;
    if (tag == L"Button") return new CButtonUI;
    if (tag == L"Option") return new COptionUI;
    if (tag == L"CheckBox") return new CCheckBoxUI;
    if (tag == L"Edit") return new CEditUI;
    if (tag == L"RichEdit") return new CRichEditUI;
    if (tag == L"Progress") return new CProgressUI;
    if (tag == L"ScrollBar") return new CScrollBarUI;
    if (tag == L"List") return new CListUI;
    if (tag == L"ListLabelElement") return new CListLabelElementUI;
    if (tag == L"GifAnim") return new CGifAnimUI;
    return nullptr;
}

CControlUI* CDialogBuilder::Create(LPCTSTR xml, LPCTSTR, IDialogBuilderCallback* pCallback, CPaintManagerUI* pManager,
                                   CControlUI* pParent) {
    Impl& d = *m_impl;
    // State is reset first, so after a failed parse the second Create finds no document rather
    // than an earlier one.
    d.document.reset();
    d.error.Empty();
    d.location.Empty();
    const CDuiString text(xml);
    if (text.IsEmpty()) {
        d.error = L"no layout given";
        TVR_LOG_ERR(kLog) << "CDialogBuilder::Create | no layout given";
        return nullptr;
    }
    std::vector<unsigned char> bytes;
    // A leading '<' means the text is markup itself; it is converted to UTF-8 bytes for the
    // parser. Any other text is treated as a resource name to read.
    if (text.GetAt(0) == L'<') {
        d.source = L"(text)";
        const std::string utf8 = text.ToUtf8();
        bytes.assign(utf8.begin(), utf8.end());
    } else {
        d.source = text;
        if (!CPaintManagerUI::ReadResourceFile(text, bytes)) {
            d.error = L"cannot read the layout";
            d.location = text;
            TVR_LOG_ERR(kLog) << "CDialogBuilder::Create | cannot read the layout " << text.str();
            return nullptr;
        }
    }
    CDuiString error;
    d.document = ParseMarkup(reinterpret_cast<const char*>(bytes.data()), bytes.size(), error);
    if (!d.document) {
        d.error = error;
        d.location = d.source;
        TVR_LOG_ERR(kLog) << "CDialogBuilder::Create | malformed layout " << d.source.str() << ": " << error.str();
        return nullptr;
    }
    return d.Build(pCallback, pManager, pParent);
}

CControlUI* CDialogBuilder::Create(IDialogBuilderCallback* pCallback, CPaintManagerUI* pManager, CControlUI* pParent) {
    if (!m_impl->document) return nullptr;
    return m_impl->Build(pCallback, pManager, pParent);
}

CDuiString CDialogBuilder::GetLastErrorMessage() const { return m_impl->error; }
CDuiString CDialogBuilder::GetLastErrorLocation() const { return m_impl->location; }

void CDialogBuilder::Impl::ApplyWindow(const MarkupNode& window, CPaintManagerUI* pm) {
    for (const auto& [name, value] : window.attributes) pm->SetWindowAttribute(name, value);
    for (const auto& child : window.children) {
        if (child->name == L"Font") {
            LPCTSTR name = child->Attribute(L"name");
            LPCTSTR size = child->Attribute(L"size");
            LPCTSTR bold = child->Attribute(L"bold");
            LPCTSTR underline = child->Attribute(L"underline");
            LPCTSTR italic = child->Attribute(L"italic");
            LPCTSTR isDefault = child->Attribute(L"default");
            // The size defaults to 12. Missing bold, underline or italic attributes count as
            // false, and a missing name becomes an empty string.
            const int px = size ? static_cast<int>(std::wcstol(size, nullptr, 10)) : 12;
            const bool b = bold && ParseBool(bold);
            const bool u = underline && ParseBool(underline);
            const bool i = italic && ParseBool(italic);
            pm->AddFont(name ? name : L"", px, b, u, i);
            if (isDefault && ParseBool(isDefault)) pm->SetDefaultFont(name ? name : L"", px, b, u, i);
        } else if (child->name == L"Default") {
            LPCTSTR name = child->Attribute(L"name");
            LPCTSTR value = child->Attribute(L"value");
            // An entry is added only when both name and value are present.
            if (name && value) pm->AddDefaultAttributeList(name, value);
        }
    }
}

CControlUI* CDialogBuilder::Impl::Build(IDialogBuilderCallback* callback, CPaintManagerUI* pm, CControlUI* parent) {
    const MarkupNode& top = *document;
    // A parent must expose "Container". Otherwise only the error message is set; nothing is logged
    // and the location is left as it was.
    auto* parentContainer = parent ? static_cast<CContainerUI*>(parent->GetInterface(L"Container")) : nullptr;
    if (parent && !parentContainer) {
        error = L"the parent is not a container";
        return nullptr;
    }
    std::vector<const MarkupNode*> controls;
    if (top.name == L"Window") {
        // Window settings apply only when a manager is given and there is no parent, which means a
        // top-level tree is being built.
        if (pm && !parent) ApplyWindow(top, pm);
        for (const auto& child : top.children)
            if (child->name != L"Font" && child->name != L"Default" && child->name != L"Image") controls.push_back(child.get());
    } else {
        controls.push_back(&top);
    }
    CControlUI* first = nullptr;
    for (const MarkupNode* node : controls) {
        CControlUI* c = BuildNode(*node, callback, pm, parentContainer);
        // A node that cannot be built is skipped and does not stop the rest of the build.
        if (!c) continue;
        // With a parent, every control built is already added to it and the first one is returned.
        // Without a parent, the extra controls are deleted.
        if (!first) {
            first = c;
        } else if (!parentContainer) {
            // Without a parent only one control can come back; the rest would be lost.
            TVR_LOG_WARN(kLog) << "CDialogBuilder::Create | extra top-level control <" << node->name.str()
                               << "> in " << source.str() << " ignored";
            delete c;
        }
    }
    // An error recorded earlier, such as the parent check, is kept instead of being replaced by
    // this message.
    if (!first && error.IsEmpty()) {
        error = L"the layout holds no control";
        location = source;
        TVR_LOG_ERR(kLog) << "CDialogBuilder::Create | " << source.str() << " holds no control";
    }
    return first;
}

CControlUI* CDialogBuilder::Impl::BuildNode(const MarkupNode& node, IDialogBuilderCallback* callback,
                                            CPaintManagerUI* pm, CContainerUI* parent) {
    // Built-in tags are tried first, so the callback cannot replace them.
    CControlUI* c = CDialogBuilder::CreateBuiltinControl(node.name);
    if (!c && callback) c = callback->CreateControl(node.name);
    if (!c) {
        TVR_LOG_WARN(kLog) << "CDialogBuilder::Create | unknown control <" << node.name.str() << "> at line "
                           << node.line << " of " << source.str() << " skipped";
        return nullptr;
    }
    if (pm) {
        // The manager's defaults for this tag are applied before the node's own attributes, so the
        // node's values win.
        if (LPCTSTR defaults = pm->GetDefaultAttributeList(node.name)) c->ApplyAttributeList(defaults);
    }
    for (const auto& [name, value] : node.attributes) c->SetAttribute(name, value);
    if (!node.children.empty()) {
        auto* container = static_cast<CContainerUI*>(c->GetInterface(L"Container"));
        if (!container) {
            TVR_LOG_WARN(kLog) << "CDialogBuilder::Create | <" << node.name.str() << "> at line " << node.line
                               << " is not a container; its children are skipped";
        } else {
            // The children's return values are not needed, because each child adds itself to the
            // container inside the recursive call.
            for (const auto& child : node.children) BuildNode(*child, callback, pm, container);
        }
    }
    // A control is added to its parent only after its whole subtree has been built.
    if (parent) parent->Add(c);
    return c;
}

}  // namespace DuiLib

#pragma once
// Parsing of image descriptions: "file='a.png' source='0,0,10,10' dest='...'
// corner='...' fade='200' hole='true' xtiled='true' ytiled='true' mask='#FFFF00FF'
// restype='PNG'", or a bare file name. Keys may follow each other without a
// blank; unknown keys are ignored. Internal to the kit.
#include "duilib/UIDefs.h"
#include "duilib/UIString.h"

namespace DuiLib {

struct ImageDescription {
    CDuiString file;
    CDuiString resType;
    RECT source;
    bool hasSource = false;
    RECT dest;
    bool hasDest = false;
    RECT corner;
    BYTE fade = 255;
    bool hole = false;
    bool xtiled = false;
    bool ytiled = false;
    DWORD mask = 0;
};

// Applies the keys of text to desc (a bare name sets only the file).
void ParseImageDescription(LPCTSTR text, ImageDescription& desc);

// Walks name="value" / name='value' pairs of an attribute list; stops at the
// first malformed pair. Returns false when the list was malformed. Values come
// back with the escapes of EscapeAttributeValue (UIControl.h) turned back.
template <class F>
bool ForEachAttribute(LPCTSTR list, F&& f);

bool ForEachAttributeImpl(LPCTSTR list, void* ctx, void (*cb)(void*, const CDuiString&, const CDuiString&));

template <class F>
bool ForEachAttribute(LPCTSTR list, F&& f) {
    return ForEachAttributeImpl(list, &f, [](void* c, const CDuiString& n, const CDuiString& v) {
        (*static_cast<F*>(c))(n, v);
    });
}

}  // namespace DuiLib

#pragma once
// Whether a cached file may be handed out as it is. Picture files (by the
// extension of their name: bmp, gif, jpg, jpeg, png, ico, with case) must be
// within Util::PictureLimits (file size, then declared dimensions, both checked
// before decoding) and decode as an image; files of any other extension pass
// without a test; a name without an extension never passes.
//
// Thread: any (the load thread calls it); decoding needs no application object.
#include <string>

namespace RcMgr {

enum class ImageVerdict {
    Valid,
    TooLarge,  // a picture over the file size or the declared dimensions of the bounds
    Invalid,   // no such file, no picture, or no name extension
};

ImageVerdict checkImageFile(const std::wstring& path);
inline bool isValidImageFile(const std::wstring& path)
{
    return checkImageFile(path) == ImageVerdict::Valid;
}

}  // namespace RcMgr

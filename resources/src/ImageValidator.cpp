#include "ImageValidator.h"

#include <QImage>
#include <QImageReader>
#include <QString>

namespace RcMgr {

bool isValidImageFile(const std::wstring& path)
{
    // The extension of the file's own name: a dot in a folder name is none.
    const size_t slash = path.find_last_of(L'/');
    const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of(L'.');
    if (dot == std::wstring::npos)
        return false;
    const std::wstring extension = name.substr(dot + 1);
    static const wchar_t* const kDecoded[] = {L"bmp", L"gif", L"jpg", L"jpeg", L"png", L"ico"};
    bool decode = false;
    for (const wchar_t* known : kDecoded)
        if (extension == known)
            decode = true;
    if (!decode)
        return true;
    QImageReader reader(QString::fromStdWString(path));
    reader.setDecideFormatFromContent(true);
    QImage image;
    return reader.read(&image) && !image.isNull();
}

}  // namespace RcMgr

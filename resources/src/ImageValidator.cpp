#include "ImageValidator.h"

#include "RcLog.h"
#include "util/PictureLimits.h"
#include "util/StringEncoding.h"

#include <sys/stat.h>

#include <QImage>
#include <QImageReader>
#include <QString>

namespace RcMgr {

ImageVerdict checkImageFile(const std::wstring& path)
{
    // The extension of the file's own name: a dot in a folder name is none.
    const size_t slash = path.find_last_of(L'/');
    const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of(L'.');
    if (dot == std::wstring::npos)
        return ImageVerdict::Invalid;
    const std::wstring extension = name.substr(dot + 1);
    static const wchar_t* const kDecoded[] = {L"bmp", L"gif", L"jpg", L"jpeg", L"png", L"ico"};
    bool decode = false;
    for (const wchar_t* known : kDecoded)
        if (extension == known)
            decode = true;
    if (!decode)
        return ImageVerdict::Valid;
    // Bounded before anything is allocated: the file's size, then the
    // dimensions its header declares.
    struct stat st {};
    if (::stat(Util::StringEncoding::toUtf8(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return ImageVerdict::Invalid;
    if (static_cast<uint64_t>(st.st_size) > Util::PictureLimits::kMaxFileBytes) {
        RC_LOG_WARN << "RcMgr::checkImageFile | not a picture file of at most "
                    << Util::PictureLimits::kMaxFileBytes << " bytes: " << Util::StringEncoding::toUtf8(path);
        return ImageVerdict::TooLarge;
    }
    QImageReader reader(QString::fromStdWString(path));
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    if (size.isEmpty())  // no header that names a size: no picture
        return ImageVerdict::Invalid;
    if (!Util::PictureLimits::DimensionsFit(size.width(), size.height())) {
        RC_LOG_WARN << "RcMgr::checkImageFile | picture of " << size.width() << " x " << size.height()
                    << " pixels refused: " << Util::StringEncoding::toUtf8(path);
        return ImageVerdict::TooLarge;
    }
    QImage image;
    return reader.read(&image) && !image.isNull() ? ImageVerdict::Valid : ImageVerdict::Invalid;
}

}  // namespace RcMgr

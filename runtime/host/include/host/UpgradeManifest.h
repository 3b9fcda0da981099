#pragma once
// The update manifest "UpGradeConfig.xml" in the user's upgrade folder: written
// by the host's start-up version check and by the main window, read by the
// updater. One root element Upgrade with six plain-text children, in this order
// in a new file: UpdateContent, FileSize, UpdateType, Url, MD5, Version (UTF-8).
// A new file has no XML declaration; rewriting an existing file sets the six
// texts in place and keeps everything else.
//
// Thread contract: none of its own; one thread at a time per manifest file.
#include "IConfPersistent.h"

#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <string>

// One update as a version-check reply describes it; six zero-terminated fields
// with the capacities (terminator included) the main window and the updater
// share. Longer texts are cut at the capacity.
struct UpdateInfo {
    wchar_t UpdateContent[1025] = {};
    wchar_t FileSize[256] = {};
    wchar_t UpdateType[256] = {};
    wchar_t Url[256] = {};
    wchar_t MD5[256] = {};
    wchar_t Version[256] = {};
};

// Copies text into a field, cut to its capacity; always zero-terminated.
template <size_t N>
void SetUpdateField(wchar_t (&field)[N], const std::wstring& text) {
    const size_t n = text.size() < N - 1 ? text.size() : N - 1;
    text.copy(field, n);
    field[n] = L'\0';
}

class UpgradeManifest {
public:
    static constexpr const char* kFileName = "UpGradeConfig";
    static constexpr const char* kRoot = "Upgrade";

    // Writes info into "<folder>/UpGradeConfig.xml" (the folder must exist).
    // Returns the store it wrote through (empty when nothing could be written).
    static boost::shared_ptr<IConfPersistent> Save(const std::wstring& folder, const UpdateInfo& info);
    // Reads the six texts (a missing element reads as empty); false when the file
    // or its Upgrade element is missing.
    static bool Load(const std::wstring& folder, UpdateInfo& info);

    // The package's file name for an update address: the text after the last
    // "/" (all of it when there is none), without query or fragment, made one
    // safe file-name component ("update-package" when nothing usable is left).
    static std::wstring PackageFileName(const std::wstring& url);
};

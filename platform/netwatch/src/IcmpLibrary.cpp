/*
 * Loads an ICMP echo library, from beside the executable or from a given path, and looks up its
 * create, close and send functions with dlsym. A failed load keeps the reason in m_error, and the
 * module stays open until destruction.
 */
#include "netwatch/IcmpLibrary.h"

#include "util/FilePath.h"
#include "util/StringEncoding.h"

#include <dlfcn.h>

namespace Util {

std::string IcmpLibrary::defaultPath() {
    return StringEncoding::toUtf8(FilePathUtil::GetExeDirFilePath(L"libicmp.so"));
}

IcmpLibrary::IcmpLibrary(const std::string& path) {
    if (path.empty()) {
        m_error = "no path";
        return;
    }
    m_module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_module) {
        const char* why = ::dlerror();
        m_error = why ? why : "not loaded";
        return;
    }
    // A symbol that dlsym cannot find leaves its pointer null; the module stays loaded either way.
    createFile = reinterpret_cast<PFN_IcmpCreateFile>(::dlsym(m_module, "IcmpCreateFile"));
    closeHandle = reinterpret_cast<PFN_IcmpCloseHandle>(::dlsym(m_module, "IcmpCloseHandle"));
    sendEcho = reinterpret_cast<PFN_IcmpSendEcho>(::dlsym(m_module, "IcmpSendEcho"));
}

IcmpLibrary::~IcmpLibrary() {
    if (m_module)
        ::dlclose(m_module);
}

}  // namespace Util

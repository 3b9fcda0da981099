/*
 * Loads the core library with dlopen, resolves its factory export and keeps the core it returns;
 * Release undoes this in reverse, calling the library's destroy export before unloading it.
 */
#include "CoreHolder.h"

#include "util/StringEncoding.h"

#include <dlfcn.h>

CCoreHolder::LoadResult CCoreHolder::Load(const std::wstring& path) {
    // Any earlier library and core are released first, so a second Load replaces them.
    Release();
    m_error.clear();
    m_library = ::dlopen(Util::StringEncoding::toUtf8(path).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_library) {
        const char* why = ::dlerror();
        m_error = why ? why : "cannot load the core library";
        return LoadResult::NoLibrary;
    }
    auto create = reinterpret_cast<PFN_Instance_CreateIAppCore>(::dlsym(m_library, "Instance_CreateIAppCore"));
    if (!create) {
        m_error = "the core library has no Instance_CreateIAppCore";
        Release();
        return LoadResult::NoExport;
    }
    m_core = create();
    if (!m_core) {
        m_error = "Instance_CreateIAppCore gave no core";
        Release();
        return LoadResult::NoCore;
    }
    return LoadResult::Loaded;
}

void CCoreHolder::Release() {
    // The destroy export is looked up only when a core was obtained; if it is missing, the library
    // is still closed.
    if (m_library && m_core) {
        if (auto destroy =
                reinterpret_cast<PFN_Instance_DestroyIAppCore>(::dlsym(m_library, "Instance_DestroyIAppCore")))
            destroy();
    }
    m_core = nullptr;
    if (m_library)
        ::dlclose(m_library);
    m_library = nullptr;
}

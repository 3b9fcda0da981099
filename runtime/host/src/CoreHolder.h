#pragma once
// Holds the application core library (libTvrAppCore.so) and the one core it
// hands out. Releasing the holder destroys the core (when one was obtained) and
// unloads the library; every exit path of the host releases it.
//
// Thread contract: main thread only.
#include "IAppCore.h"

#include <string>

class CCoreHolder {
public:
    enum class LoadResult { Loaded, NoLibrary, NoExport, NoCore };

    CCoreHolder() = default;
    ~CCoreHolder() { Release(); }
    CCoreHolder(const CCoreHolder&) = delete;
    CCoreHolder& operator=(const CCoreHolder&) = delete;

    // Loads the library at path and asks it for the core. On any failure the
    // library is unloaded again; error() says why.
    LoadResult Load(const std::wstring& path);
    IAPP_interface::IAppCore* core() const { return m_core; }
    const std::string& error() const { return m_error; }
    // Instance_DestroyIAppCore (shut-down event, plug-ins unloaded newest first)
    // when a core was obtained, then the library is unloaded. Harmless twice.
    void Release();

private:
    void* m_library = nullptr;
    IAPP_interface::IAppCore* m_core = nullptr;  // owned by the library
    std::string m_error;
};

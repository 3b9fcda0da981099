/*
 * Loads the vendor library with dlopen and fills a table of its entry points by name, checking
 * that the ones the worker calls are present. The names array is indexed by the Entry enum, so
 * both must list the names in the same order. Unload clears the table and closes the library; it
 * runs before each Load and in the destructor.
 */
#include "XldlWrapper.h"

#include <dlfcn.h>

const char* const CXldlWrapper::kEntryNames[EntryCount] = {
    "XL_Init", "XL_UnInit", "XL_CreateTask", "XL_DeleteTask", "XL_StartTask", "XL_StopTask", "XL_QueryTaskInfo",
    "XL_QueryTaskInfoEx", "XL_DelTempFile", "XL_SetSpeedLimit", "XL_SetUploadSpeedLimit", "XL_SetProxy",
    "XL_SetUserAgent", "XL_ParsePrivateUrl", "XL_GetFileSizeWithUrl", "XL_SetFileIdAndSize",
    "XL_SetAdditionInfo", "XL_CreateTaskByURL", "XL_CreateTaskByPrivateUrl", "XL_CreateBTTaskByPrivateUrl",
    "XL_CreateBTTask", "XL_QueryBTFileInfo", "XL_QueryBTTaskInfo", "XL_QueryBTTaskInfoEx", "XL_ParseSeedFile",
    "XL_ReleaseSeedFileInfo", "XL_GetBtDataFileList", "XL_ReleaseBtDataFileList", "XL_DelBTTempFile",
    "XL_CreateBTTaskBySeedFile", "XL_QueryBTBaseInfo", "XL_StartBTTask",
};

CXldlWrapper::~CXldlWrapper() {
    Unload();
}

bool CXldlWrapper::Load(const std::string& libraryPath) {
    Unload();
    // RTLD_NOW resolves every symbol of the library at load time, so an unresolvable dependency
    // fails here rather than at a later call. RTLD_LOCAL keeps the library's symbols out of
    // lookups made for later-loaded libraries.
    m_module = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_module) {
        const char* reason = dlerror();
        m_error = "can not load " + libraryPath + (reason ? std::string(": ") + reason : std::string());
        return false;
    }
    for (int e = 0; e < EntryCount; ++e)
        m_entries[e] = dlsym(m_module, kEntryNames[e]);
    // The worker calls these; calling a missing one would crash the client.
    static const Entry required[] = {XL_Init,        XL_UnInit,  XL_CreateBTTask,  XL_StartTask,
                                     XL_StopTask,    XL_DeleteTask, XL_DelBTTempFile, XL_QueryBTBaseInfo};
    for (Entry e : required) {
        if (!m_entries[e]) {
            m_error = libraryPath + " lacks the entry point " + kEntryNames[e];
            Unload();
            return false;
        }
    }
    m_error.clear();
    return true;
}

void CXldlWrapper::Unload() {
    for (auto& entry : m_entries)
        entry = nullptr;
    if (m_module) {
        dlclose(m_module);
        m_module = nullptr;
    }
}

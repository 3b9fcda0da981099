#pragma once
// The vendor download engine library (libxldl.so), loaded from a path with
// its entry points looked up by name.
#include "xldl/XLDownload.h"

#include <string>

class CXldlWrapper {
public:
    // The entry points, in the order they are looked up.
    enum Entry {
        XL_Init, XL_UnInit, XL_CreateTask, XL_DeleteTask, XL_StartTask, XL_StopTask, XL_QueryTaskInfo,
        XL_QueryTaskInfoEx, XL_DelTempFile, XL_SetSpeedLimit, XL_SetUploadSpeedLimit, XL_SetProxy,
        XL_SetUserAgent, XL_ParsePrivateUrl, XL_GetFileSizeWithUrl, XL_SetFileIdAndSize,
        XL_SetAdditionInfo, XL_CreateTaskByURL, XL_CreateTaskByPrivateUrl, XL_CreateBTTaskByPrivateUrl,
        XL_CreateBTTask, XL_QueryBTFileInfo, XL_QueryBTTaskInfo, XL_QueryBTTaskInfoEx, XL_ParseSeedFile,
        XL_ReleaseSeedFileInfo, XL_GetBtDataFileList, XL_ReleaseBtDataFileList, XL_DelBTTempFile,
        XL_CreateBTTaskBySeedFile, XL_QueryBTBaseInfo, XL_StartBTTask,
        EntryCount
    };
    static const char* const kEntryNames[EntryCount];

    CXldlWrapper() = default;
    virtual ~CXldlWrapper();  // unloads the library
    CXldlWrapper(const CXldlWrapper&) = delete;
    CXldlWrapper& operator=(const CXldlWrapper&) = delete;

    // Loads the library and looks up every entry point (a missing one stays
    // null). False, with the reason in Error(), when the library cannot be
    // loaded or lacks one of the entry points the worker calls.
    bool Load(const std::string& libraryPath);
    const std::string& Error() const { return m_error; }
    void* EntryPoint(Entry e) const { return m_entries[e]; }

    // The entry points the worker calls; valid after a successful Load.
    PFN_XL_Init Init() const { return reinterpret_cast<PFN_XL_Init>(m_entries[XL_Init]); }
    PFN_XL_UnInit UnInit() const { return reinterpret_cast<PFN_XL_UnInit>(m_entries[XL_UnInit]); }
    PFN_XL_CreateBTTask CreateBTTask() const {
        return reinterpret_cast<PFN_XL_CreateBTTask>(m_entries[XL_CreateBTTask]);
    }
    PFN_XL_StartTask StartTask() const { return reinterpret_cast<PFN_XL_StartTask>(m_entries[XL_StartTask]); }
    PFN_XL_StopTask StopTask() const { return reinterpret_cast<PFN_XL_StopTask>(m_entries[XL_StopTask]); }
    PFN_XL_DeleteTask DeleteTask() const { return reinterpret_cast<PFN_XL_DeleteTask>(m_entries[XL_DeleteTask]); }
    PFN_XL_DelBTTempFile DelBTTempFile() const {
        return reinterpret_cast<PFN_XL_DelBTTempFile>(m_entries[XL_DelBTTempFile]);
    }
    PFN_XL_QueryBTBaseInfo QueryBTBaseInfo() const {
        return reinterpret_cast<PFN_XL_QueryBTBaseInfo>(m_entries[XL_QueryBTBaseInfo]);
    }

private:
    void Unload();

    void* m_module = nullptr;
    void* m_entries[EntryCount] = {};
    std::string m_error;
};

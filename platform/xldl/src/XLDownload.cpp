// The exported entry points of libxldl.so.
#include "XldlEngine.h"
#include "xldl/XLDownload.h"

// Gives each entry point C linkage and default visibility, so dlsym finds it by its plain name;
// the test checks that the engine's own C++ names do not leave the library.
#define XL_EXPORT extern "C" __attribute__((visibility("default")))

XL_EXPORT int XL_Init(void) {
    // Every entry point forwards to the one engine made on first use by Instance, so the init
    // count and the handles are shared by every caller.
    return XldlEngine::Instance().Init();
}

XL_EXPORT int XL_UnInit(void) {
    return XldlEngine::Instance().UnInit();
}

XL_EXPORT XL_TASK_HANDLE XL_CreateBTTask(const XlBtTaskRecord* record) {
    return XldlEngine::Instance().CreateBTTask(record);
}

XL_EXPORT int XL_StartTask(XL_TASK_HANDLE task) {
    return XldlEngine::Instance().StartTask(task);
}

XL_EXPORT int XL_StopTask(XL_TASK_HANDLE task) {
    return XldlEngine::Instance().StopTask(task);
}

XL_EXPORT int XL_DeleteTask(XL_TASK_HANDLE task) {
    return XldlEngine::Instance().DeleteTask(task);
}

XL_EXPORT int XL_DelBTTempFile(const XlBtTaskRecord* record) {
    return XldlEngine::Instance().DelBTTempFile(record);
}

XL_EXPORT int XL_QueryBTBaseInfo(XL_TASK_HANDLE task, int32_t* status, int64_t* total, int64_t* done,
                                 int64_t* transferred, int64_t* extra) {
    return XldlEngine::Instance().QueryBTBaseInfo(task, status, total, done, transferred, extra);
}

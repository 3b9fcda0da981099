#include "GraphicsDriverPin.h"

#include <dlfcn.h>
#include <link.h>

#include <string>
#include <vector>

namespace GraphicsDriverPin {

namespace {

// ".../dri/<name>_dri.so": the drivers the OpenGL dispatch library loads;
// ".../libEGL_<vendor>.so.N" and ".../libGLX_<vendor>.so.N": the vendor
// libraries that load them (EGL on the offscreen platform and in the browser
// engine, GLX on X11), which keep allocations of their own in their globals.
bool IsGraphicsDriver(const std::string& path) {
    static const std::string suffix = "_dri.so";
    if (path.find("/dri/") != std::string::npos && path.size() > suffix.size() &&
        path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
        return true;
    const size_t slash = path.rfind('/');
    const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    return (name.rfind("libEGL_", 0) == 0 || name.rfind("libGLX_", 0) == 0) && name.find(".so") != std::string::npos;
}

int CollectDrivers(dl_phdr_info* info, size_t, void* data) {
    if (info->dlpi_name && IsGraphicsDriver(info->dlpi_name))
        static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name);
    return 0;
}

}  // namespace

int KeepLoaded() {
    std::vector<std::string> drivers;
    ::dl_iterate_phdr(CollectDrivers, &drivers);
    int kept = 0;
    for (const std::string& path : drivers) {
        // RTLD_NOLOAD: only a library that is loaded already; RTLD_NODELETE:
        // its later dlclose leaves it mapped. The handle is kept on purpose.
        if (::dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE))
            ++kept;
    }
    return kept;
}

}  // namespace GraphicsDriverPin

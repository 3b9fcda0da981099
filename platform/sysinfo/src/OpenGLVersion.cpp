// The OpenGL version of the graphics driver, through EGL on Mesa's surfaceless
// platform: no window system is needed, so the collector may ask on its own
// thread before any window exists.
#include "sysinfo/SysInfo.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <cstring>

namespace SysInfo {

namespace {

constexpr unsigned kGlVersion = 0x1F02;  // GL_VERSION
using GetStringFn = const unsigned char* (*)(unsigned);

bool HasExtension(const char* list, const char* name)
{
    if (!list)
        return false;
    const size_t length = std::strlen(name);
    for (const char* at = std::strstr(list, name); at; at = std::strstr(at + length, name)) {
        const bool startsWord = at == list || at[-1] == ' ';
        const bool endsWord = at[length] == '\0' || at[length] == ' ';
        if (startsWord && endsWord)
            return true;
    }
    return false;
}

}  // namespace

std::optional<GLVersion> ParseGLVersion(const std::string& text)
{
    // "4.6 (Core Profile) Mesa 22.3.6", "3.1 Mesa 22.3.6", "OpenGL ES 3.2 Mesa"
    size_t at = text.find_first_of("0123456789");
    if (at == std::string::npos)
        return std::nullopt;
    GLVersion version;
    if (std::sscanf(text.c_str() + at, "%d.%d", &version.major, &version.minor) != 2)
        return std::nullopt;
    return version;
}

std::optional<GLVersion> OpenGLVersion()
{
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!HasExtension(clientExtensions, "EGL_MESA_platform_surfaceless"))
        return std::nullopt;
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay)
        return std::nullopt;
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY)
        return std::nullopt;
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor))
        return std::nullopt;
    std::optional<GLVersion> result;
    EGLContext context = EGL_NO_CONTEXT;
    EGLConfig config = nullptr;
    EGLint count = 0;
    const EGLint wanted[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
    if (HasExtension(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context") &&
        eglBindAPI(EGL_OPENGL_API) && eglChooseConfig(display, wanted, &config, 1, &count) && count > 0) {
        // A compatibility context reports the highest version the driver
        // offers only for core profiles; ask for a core context first.
        const EGLint core[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 2,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
        context = eglCreateContext(display, config, EGL_NO_CONTEXT, core);
        if (context == EGL_NO_CONTEXT)
            context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
        if (context != EGL_NO_CONTEXT && eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
            auto getString = reinterpret_cast<GetStringFn>(eglGetProcAddress("glGetString"));
            if (getString) {
                if (const unsigned char* text = getString(kGlVersion))
                    result = ParseGLVersion(reinterpret_cast<const char*>(text));
            }
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        if (context != EGL_NO_CONTEXT)
            eglDestroyContext(display, context);
    }
    eglTerminate(display);
    eglReleaseThread();
    return result;
}

}  // namespace SysInfo

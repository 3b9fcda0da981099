// The OpenGL version of the graphics driver, through EGL on Mesa's surfaceless
// platform: no window system is needed, so the collector may ask on its own
// thread before any window exists.
//
// libEGL is loaded at run time and stays loaded: the driver it brings keeps
// threads of its own, which must not lose their code when the plug-in that
// asked is unloaded. A machine without libEGL has no OpenGL version.
#include "sysinfo/SysInfo.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <type_traits>

namespace SysInfo {

namespace {

constexpr unsigned kGlRenderer = 0x1F01;  // GL_RENDERER
constexpr unsigned kGlVersion = 0x1F02;   // GL_VERSION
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

// The EGL entry points, from the library loaded once for the process.
struct Egl {
    decltype(&eglQueryString) queryString = nullptr;
    decltype(&eglGetProcAddress) getProcAddress = nullptr;
    decltype(&eglInitialize) initialize = nullptr;
    decltype(&eglTerminate) terminate = nullptr;
    decltype(&eglBindAPI) bindApi = nullptr;
    decltype(&eglChooseConfig) chooseConfig = nullptr;
    decltype(&eglCreateContext) createContext = nullptr;
    decltype(&eglDestroyContext) destroyContext = nullptr;
    decltype(&eglMakeCurrent) makeCurrent = nullptr;
    decltype(&eglReleaseThread) releaseThread = nullptr;
    bool complete = false;
};

const Egl& LoadEgl()
{
    static const Egl egl = [] {
        Egl e;
        void* library = ::dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!library)
            return e;
        auto load = [library](auto& fn, const char* name) { fn = reinterpret_cast<std::decay_t<decltype(fn)>>(::dlsym(library, name)); };
        load(e.queryString, "eglQueryString");
        load(e.getProcAddress, "eglGetProcAddress");
        load(e.initialize, "eglInitialize");
        load(e.terminate, "eglTerminate");
        load(e.bindApi, "eglBindAPI");
        load(e.chooseConfig, "eglChooseConfig");
        load(e.createContext, "eglCreateContext");
        load(e.destroyContext, "eglDestroyContext");
        load(e.makeCurrent, "eglMakeCurrent");
        load(e.releaseThread, "eglReleaseThread");
        e.complete = e.queryString && e.getProcAddress && e.initialize && e.terminate && e.bindApi &&
                     e.chooseConfig && e.createContext && e.destroyContext && e.makeCurrent && e.releaseThread;
        return e;
    }();
    return egl;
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
    const Egl& egl = LoadEgl();
    if (!egl.complete)
        return std::nullopt;
    const char* clientExtensions = egl.queryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!HasExtension(clientExtensions, "EGL_MESA_platform_surfaceless"))
        return std::nullopt;
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(egl.getProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay)
        return std::nullopt;
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY)
        return std::nullopt;
    EGLint major = 0, minor = 0;
    if (!egl.initialize(display, &major, &minor))
        return std::nullopt;
    std::optional<GLVersion> result;
    EGLContext context = EGL_NO_CONTEXT;
    EGLConfig config = nullptr;
    EGLint count = 0;
    const EGLint wanted[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
    if (HasExtension(egl.queryString(display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context") &&
        egl.bindApi(EGL_OPENGL_API) && egl.chooseConfig(display, wanted, &config, 1, &count) && count > 0) {
        // A compatibility context may report less than the driver offers; ask
        // for a core context first.
        const EGLint core[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 2,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
        context = egl.createContext(display, config, EGL_NO_CONTEXT, core);
        if (context == EGL_NO_CONTEXT)
            context = egl.createContext(display, config, EGL_NO_CONTEXT, nullptr);
        if (context != EGL_NO_CONTEXT && egl.makeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
            auto getString = reinterpret_cast<GetStringFn>(egl.getProcAddress("glGetString"));
            if (getString) {
                if (const unsigned char* text = getString(kGlVersion))
                    result = ParseGLVersion(reinterpret_cast<const char*>(text));
                const unsigned char* renderer = getString(kGlRenderer);
                if (result && renderer)
                    result->renderer = reinterpret_cast<const char*>(renderer);
            }
            egl.makeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        if (context != EGL_NO_CONTEXT)
            egl.destroyContext(display, context);
    }
    egl.terminate(display);
    egl.releaseThread();
    return result;
}

}  // namespace SysInfo

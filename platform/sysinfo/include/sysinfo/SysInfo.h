#pragma once
// What the machine is made of, read from the files the kernel and the system
// publish. Each reader takes the root folder the files lie below ("/" on the
// machine; tests point it at a fixture tree) and returns the raw text or number:
// the clean-up the client shows is its caller's.
//
// Thread contract: every function is free of shared state and may run on any
// thread; the OpenGL probe makes and drops its own EGL display per call.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace SysInfo {

// The processor's name from <root>/proc/cpuinfo: "model name" (x86 and most
// others), else the field the architecture uses ("Processor", "cpu model",
// "cpu", "uarch", "Model"). Empty when none is there.
std::string ProcessorName(const std::filesystem::path& root);

// The graphics card of <root>/sys/class/drm/card*/device, the boot VGA device
// first, named "<vendor> <device>" from the PCI id list (libpci; pciIds empty:
// the system's list). An id the list lacks is named by libpci's own fallback
// ("Device 1234"). Empty when there is no PCI graphics device.
std::string GraphicsCardName(const std::filesystem::path& root, const std::filesystem::path& pciIds = {});

// Installed memory in bytes: the online blocks of <root>/sys/devices/system/memory
// times its block size, else MemTotal of <root>/proc/meminfo; 0 when neither.
uint64_t MemoryBytes(const std::filesystem::path& root);

// PRETTY_NAME of <root>/etc/os-release (else <root>/usr/lib/os-release),
// unquoted. A file without it gives "Linux", the value os-release defines for
// that case; no file gives "".
std::string OsPrettyName(const std::filesystem::path& root);

struct GLVersion {
    int major = 0;
    int minor = 0;
    std::string renderer;  // the driver's GL_RENDERER ("llvmpipe (LLVM 15.0.6, 256 bits)"); may be empty
};
// The OpenGL version the graphics driver offers, and its renderer's name,
// read through EGL on Mesa's surfaceless platform (no display needed).
// Nothing when EGL, the platform or an OpenGL context is not available.
std::optional<GLVersion> OpenGLVersion();
// "4.6 (Core Profile) Mesa 22.3.6" → 4.6; nothing when the text has no version.
std::optional<GLVersion> ParseGLVersion(const std::string& text);

struct DiskSpace {
    uint64_t freeBytes = 0;   // available to an unprivileged user
    std::string mountPoint;   // of the file system that holds the folder
};
// statvfs of the folder and its mount point, the longest mount point of
// <root>/proc/self/mountinfo that contains the folder. A folder that does not
// exist (yet), or cannot be measured, is measured by its nearest parent that
// can. Nothing for an empty path; the mount point is "" when no entry
// contains the folder.
std::optional<DiskSpace> Disk(const std::filesystem::path& folder, const std::filesystem::path& root = "/");

}  // namespace SysInfo

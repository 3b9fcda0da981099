// The graphics card: the PCI ids of the DRM devices, named through libpci.
#include "sysinfo/SysInfo.h"

extern "C" {
#include <pci/pci.h>
}

#include <algorithm>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace SysInfo {

namespace {

struct PciDevice {
    bool bootVga = false;
    std::string card;  // "card0": the kernel's order breaks ties
    unsigned vendor = 0;
    unsigned device = 0;
};

std::optional<unsigned> ReadHex(const fs::path& file)
{
    std::ifstream in(file);
    std::string text;
    if (!(in >> text))
        return std::nullopt;
    try {
        return static_cast<unsigned>(std::stoul(text, nullptr, 16));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// libpci reports trouble through a callback that must not return for errors;
// name look-ups that fail only fall back to numbers, so warnings are dropped.
void IgnoreWarning(char*, ...) {}

std::string NameOf(unsigned vendor, unsigned device, const fs::path& pciIds)
{
    std::unique_ptr<pci_access, void (*)(pci_access*)> access(pci_alloc(), pci_cleanup);
    if (!access)
        return {};
    access->warning = IgnoreWarning;
    access->debug = IgnoreWarning;
    if (!pciIds.empty())
        pci_set_name_list_path(access.get(), const_cast<char*>(pciIds.c_str()), 0);
    char name[256] = {};
    // Only the id list: no udev hardware database, no network look-up, no cache.
    const char* text = pci_lookup_name(access.get(), name, sizeof name,
                                       PCI_LOOKUP_VENDOR | PCI_LOOKUP_DEVICE | PCI_LOOKUP_NO_HWDB, vendor, device);
    return text ? std::string(text) : std::string();
}

}  // namespace

std::string GraphicsCardName(const fs::path& root, const fs::path& pciIds)
{
    std::vector<PciDevice> devices;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root / "sys/class/drm", ec)) {
        const std::string card = entry.path().filename().string();
        // "card0", not the connectors "card0-HDMI-A-1" nor the render nodes.
        if (card.rfind("card", 0) != 0 || card.size() == 4 ||
            card.find_first_not_of("0123456789", 4) != std::string::npos)
            continue;
        const fs::path device = entry.path() / "device";
        const auto vendor = ReadHex(device / "vendor");
        const auto id = ReadHex(device / "device");
        if (!vendor || !id)
            continue;  // not a PCI device (a platform display controller)
        PciDevice found;
        found.card = card;
        found.vendor = *vendor;
        found.device = *id;
        found.bootVga = ReadHex(device / "boot_vga").value_or(0) == 1;
        devices.push_back(found);
    }
    if (devices.empty())
        return {};
    std::sort(devices.begin(), devices.end(), [](const PciDevice& a, const PciDevice& b) {
        if (a.bootVga != b.bootVga)
            return a.bootVga;
        if (a.card.size() != b.card.size())
            return a.card.size() < b.card.size();
        return a.card < b.card;
    });
    return NameOf(devices.front().vendor, devices.front().device, pciIds);
}

}  // namespace SysInfo

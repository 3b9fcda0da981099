#pragma once
// The plug-in manifest "TvrPlugin.xml": which plug-in libraries the host loads,
// in which order, and which modules log at which level.
//
//   <appplugins>
//     <appplugin version="1.0.0.1">
//       <item type="dll" name="Core_Main"><![CDATA[libTvrMainCore.so]]></item>
//       ...
//     </appplugin>
//     <basemodule>
//       <item log="1" logkey="Tvr" loglevel="4">TVR</item>
//     </basemodule>
//   </appplugins>
//
// Every item's log attributes go into "ILogConfig" while the manifest is read.
//
// Thread contract: main thread only, before the message loop.
#include "IAppCore.h"
#include "ILogConfig.h"

#include <string>
#include <vector>

class TiXmlElement;

struct PluginManifestItem {
    std::wstring version;  // the appplugin element's version, the same for every item
    std::wstring type;     // "dll"
    std::wstring name;     // a label ("Core_Main")
    std::wstring path;     // the library file, relative to the program folder
};

// The manifest holder: the core, the "ILogConfig" service looked up when the
// holder is made (null when not registered: log attributes are then ignored),
// and the items of the last manifest read.
class CPluginManifest {
public:
    explicit CPluginManifest(IAPP_interface::IAppCore* core);

    // Reads the manifest at path; true with the items in manifest order in items.
    // false for a missing, unreadable or malformed file, a missing appplugin, an
    // appplugin without items, or (when expectedVersion is not empty) another
    // version, compared without regard to case.
    bool ReadPluginManifest(const std::wstring& path, std::vector<PluginManifestItem>& items,
                            const std::wstring& expectedVersion = std::wstring());
    // Loads one library through "core_pluginmagr": 0 when loaded (or loaded
    // before), -1 when the loader is missing or the load failed.
    int LoadManifestPlugin(const std::wstring& fullPath);
    // Why the last ReadPluginManifest failed (for the caller's error output).
    const std::string& lastError() const { return m_error; }

private:
    void ApplyLogRule(const TiXmlElement* element);

    IAPP_interface::IAppCore* m_core;  // not owned
    ILogConfig* m_logConfig = nullptr;  // not owned
    std::vector<PluginManifestItem> m_items;
    std::string m_error;
};

#pragma once
// A stand-in plug-in loader for unit tests of the host's parts: records what it
// was asked to load.
#include "IPluginMagr.h"

#include <map>
#include <string>
#include <vector>

class FakePluginMagr : public IAPP_interface::IPluginMagr {
public:
    int LoadPlugin(const wchar_t* path) override {
        loaded.emplace_back(path ? path : L"");
        return failing.count(loaded.back()) ? -1 : 0;
    }
    int UnloadPlugin(const wchar_t*) override { return 0; }

    std::vector<std::wstring> loaded;
    std::map<std::wstring, bool> failing;
};

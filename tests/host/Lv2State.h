#pragma once

// Saved states and start-up patches for the lilv hosts that link the
// system's own code: the plug-in's support folder in the current home, text
// files written there, and states taken from an instance (its ports are
// left to the plug-in).
#include "Lv2Host.h"
#include "platform/UserFolders.h"

#include <lilv/lilv.h>
#include <lv2/state/state.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace vtl::lv2host {

// The plug-ins' support folder in the current home.
inline std::filesystem::path supportFolder()
{
    return std::filesystem::path(vtl::platform::applicationDataFolder().getFullPathName().toStdString()) / "Vantile";
}

inline bool writeText(const std::filesystem::path& file, const std::string& text)
{
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

// No port value goes into a saved state, and none is set from one.
inline const void* noPortValue(const char*, void*, uint32_t* size, uint32_t* type)
{
    *size = 0;
    *type = 0;
    return nullptr;
}

inline void setNoPortValue(const char*, void*, const void*, uint32_t, uint32_t)
{
}

inline LilvState* saveState(const LilvPlugin* plugin, LilvInstance* instance, Host& host)
{
    return lilv_state_new_from_instance(plugin, instance, &host.map, nullptr, nullptr, nullptr, nullptr, noPortValue,
                                        nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, host.features);
}

} // namespace vtl::lv2host

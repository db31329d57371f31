// Flat build profiles: the tolerant reader (with its second reading for older files) and the
// apply step over a default configuration.

#include <cstdint>
#include <string_view>

#include "Orvane/core/settings/ConfigProfile.hpp"
#include "amigapkg/json/StrictJson.hpp"
#include "buildkit/model/SettingsStore.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const Orvane::ConfigProfile profile = Orvane::ConfigProfile::readProfileBytes(text);
        BuildKit::InMemorySettingsStore names;
        (void)profile.apply(BuildKit::BuildConfiguration{}, names);
    } catch (const AmigaPkg::JsonDecodeError&) {
    }
    return 0;
}

#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "buildkit/engine/FullBuildStep.hpp"

namespace BuildKit {

namespace SystemPrefs {
// A WBPattern preferences file with no pattern: a PREF form holding only its header chunk.
const std::string& emptyWBPatternPrefs();
// The keymap of the first locale code of the list that has one.
std::optional<std::string> keymapFor(const std::string& localesCSV);
} // namespace SystemPrefs

// The Workbench preferences of the copied system: backdrop on or off, the backdrop picture, and
// the keymap of the user's locale.
class PrefsStep : public GatedBuildStep {
public:
    PrefsStep();
    void run(FullBuildContext& context) override;
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override;

    void patchWBConfig(FullBuildContext& context) const;
    void patchWBPattern(FullBuildContext& context, const std::string& backdropPath) const;
    void patchKeymap(FullBuildContext& context, const std::string& keymap) const;

    const std::string wbConfigRel;
    const std::string wbPatternRel;
    const std::string inputRel;

private:
    void writeBack(FullBuildContext& context, const std::filesystem::path& host,
                   const std::string& amigaPath) const;
};

} // namespace BuildKit

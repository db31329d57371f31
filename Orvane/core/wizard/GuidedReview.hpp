#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Orvane/core/settings/SizePresets.hpp"
#include "buildkit/model/BuildConfiguration.hpp"

namespace Orvane {

class MainViewModel;

// The review page's summary of the choices made on the earlier pages.
namespace GuidedReview {

struct SummaryRow {
    std::string label; // in the user's language
    std::string value; // shown as it is
    bool operator==(const SummaryRow&) const = default;
};

// "Picasso96, Roadshow, IBrowse key, IMP3" for the licensed files chosen; none when there are
// none. A registration code of blanks and tabs is no code; the code itself is never shown.
std::optional<std::string> licensedFilesSummary(const BuildKit::BuildConfiguration& configuration);

// The rows for the current choices: the target (and its hardware), AmigaOS, Kickstart, install
// media, network, licensed files, games, own files, size and output; "—" for a file not chosen.
std::vector<SummaryRow> reviewRows(const MainViewModel& vm, SizePreset sizePreset);

} // namespace GuidedReview

} // namespace Orvane

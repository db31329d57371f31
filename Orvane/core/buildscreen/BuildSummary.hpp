#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "buildkit/model/BuildIssue.hpp"

namespace Orvane {

class MainViewModel;

// One line of the build summary shown before a build starts.
struct SummaryLine {
    enum class Kind {
        value,   // `label` and `value`
        note,    // an orange hint under the line before it (`value`)
        warning, // an orange warning (`value`)
        package, // one package of the build (`value`)
        finding, // a validation finding: `label` its title, `value` its detail, `severity`
    };
    Kind kind = Kind::value;
    std::string label;
    std::string value;
    BuildKit::IssueSeverity severity = BuildKit::IssueSeverity::info;

    bool operator==(const SummaryLine&) const = default;
};

struct SummarySection {
    std::string title;
    std::vector<SummaryLine> lines;

    bool operator==(const SummarySection&) const = default;
};

// What the build will use and what the validation found, section by section, from the view
// model as it is now: input files, ROM check, detected OS, platform and layout, screen mode,
// settings, optional software and the pre-flight findings. Sections and lines whose condition
// fails are left out. Labels and fixed words are translated; names and numbers are shown as they
// are.
std::vector<SummarySection> buildSummarySections(const MainViewModel& vm);

// At least one finding of severity error: the summary's Build is disabled.
bool summaryHasErrors(const std::vector<BuildKit::BuildIssue>& issues);

// "Total Size": whole gigabytes when nothing is taken off, else the image size cut to whole
// sectors with one decimal ("15.5 GB"); "—" when the size does not fit 64 bits.
std::string totalSizeText(int64_t totalImageGB, int64_t sizeReductionMB);

} // namespace Orvane

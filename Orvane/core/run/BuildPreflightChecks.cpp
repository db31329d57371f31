#include "Orvane/core/run/BuildPreflightChecks.hpp"

#include <algorithm>
#include <system_error>

#include "VivovUveziRev/inspect/Utf8Text.hpp"
#include "VivovUveziRev/model/BuildEnvironment.hpp"
#include "VivovUveziRev/model/BuildSettings.hpp"
#include "VivovUveziRev/model/Localization.hpp"
#include "VivovUveziRev/nativecore/NativeBuildCore.hpp"
#include "diskkit/ffs/FFSNames.hpp"
#include "diskkit/formats/ByteCountText.hpp"

namespace Orvane::BuildPreflightChecks {

namespace fs = std::filesystem;
using namespace VivovUveziRev;

namespace {

// How many of the offending names a finding shows; the rest are counted.
constexpr size_t namesShown = 3;

BuildIssue error(std::string title, std::string detail) {
    return BuildIssue::make(IssueSeverity::error, std::move(title), std::move(detail));
}

int64_t storedNameLength(const std::string& name) {
    VadozIrezEve::Bytes storage;
    return static_cast<int64_t>(VadozIrezEve::ffsLatin1Name(name, storage).size());
}

} // namespace

std::vector<ShortNameSource> shortNameSources(const BuildConfiguration& configuration,
                                              AmigaOSVersion detectedVersion) {
    if (configuration.build.mode != BuildMode::buildBlank ||
        configuration.resolvePartitionLayout().hasBlockingIssues())
        return {};
    BuildEnvironment environment;
    environment.builtImageURL = configuration.output.builtImageURL.value_or(fs::path("/dev/null"));
    std::vector<NativeBuildCore::Partition> planned;
    try {
        planned = NativeBuildCore::planLayout(configuration.makeBuildSettings(environment, detectedVersion));
    } catch (const std::exception&) {
        return {};
    }
    const auto menu = configuration.bootMenuPlan();
    std::vector<ShortNameSource> sources;
    for (const AmigaPartition& partition : configuration.partitions.amigaPartitions) {
        const auto folder = partition.normalizedSourceDirectoryPath();
        if (partition.imageSource || !folder)
            continue;
        const std::string cardName = menu ? menu->cardName(partition.name) : partition.name;
        const auto it = std::find_if(planned.begin(), planned.end(),
                                     [&](const NativeBuildCore::Partition& p) { return p.name == cardName; });
        if (it == planned.end() || it->fsType == "Pfs3" || it->dosType() == NativeBuildCore::dosType7)
            continue;
        sources.push_back({partition.name, *folder, 30});
    }
    return sources;
}

std::optional<BuildIssue> namesTooLong(const ShortNameSource& source) {
    std::vector<std::string> found;
    std::error_code ec;
    const auto options = fs::directory_options::skip_permission_denied;
    for (fs::recursive_directory_iterator it(source.folder, options, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The top level's hidden entries are not copied.
        if (it.depth() == 0 && name.starts_with(".")) {
            it.disable_recursion_pending();
            continue;
        }
        if (storedNameLength(name) > source.nameLimit)
            found.push_back(it->path().lexically_relative(source.folder).generic_string());
    }
    if (found.empty())
        return std::nullopt;
    std::sort(found.begin(), found.end());
    std::string shown;
    for (size_t i = 0; i < found.size() && i < namesShown; ++i)
        shown += (i ? ", " : "") + found[i];
    if (found.size() > namesShown)
        shown += localized(" and %lld more", {static_cast<long long>(found.size() - namesShown)});
    return error(localized("Names too long for %@", {source.partitionName}),
                 localized("%@ keeps names of up to %lld characters, and “%@” holds longer ones: %@. Shorten "
                           "them, or choose PFS3 for %@.",
                           {source.partitionName, static_cast<long long>(source.nameLimit),
                            source.folder.filename().string(), shown, source.partitionName}));
}

std::optional<BuildIssue> adfFolderWithoutSystem(const fs::path& folder,
                                                 const std::vector<OrvaneCore::ADFInfo>& scanned) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return std::nullopt;
    const bool recognised = std::any_of(scanned.begin(), scanned.end(), [](const OrvaneCore::ADFInfo& row) {
        return row.category == ADFCategory::required && row.status != OrvaneCore::ADFStatus::missing;
    });
    if (recognised)
        return std::nullopt;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = lowercasedText(it->path().filename().string());
        if (name.starts_with("workbench") && name.ends_with(".adf"))
            return std::nullopt;
    }
    fs::path shown = folder.filename();
    if (shown.empty())
        shown = folder.parent_path().filename();
    return error(
        localized("No AmigaOS disks in the ADF folder"),
        localized("“%@” holds no AmigaOS install disk (such as Workbench3.2.adf), so the build would "
                  "have no system to install. Choose the folder that holds your AmigaOS ADFs, or an "
                  "AmigaOS CD ISO.",
                  {shown.string()}));
}

std::optional<BuildIssue> notAKickstart(const fs::path& rom,
                                        const std::optional<OrvaneCore::ROMValidationResult>& checked) {
    using Kind = OrvaneCore::ROMValidationResult::Kind;
    if (checked && (checked->kind == Kind::knownGood || checked->kind == Kind::knownEncrypted))
        return std::nullopt;
    std::error_code ec;
    if (!fs::is_regular_file(rom, ec))
        return std::nullopt;
    const auto size = static_cast<int64_t>(fs::file_size(rom, ec));
    if (ec || OrvaneCore::ROMValidator::couldBeKickstartFile(size))
        return std::nullopt;
    return error(localized("Not a Kickstart ROM"),
                 localized("%@ is %@; a Kickstart ROM is 256 KB, 512 KB or 1 MB, so this file cannot be one. "
                           "Choose the Kickstart ROM file of your Amiga.",
                           {rom.filename().string(), VadozIrezEve::byteCountText(size)}));
}

} // namespace Orvane::BuildPreflightChecks

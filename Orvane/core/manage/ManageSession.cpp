/*
 * Opens, shares and flushes the volumes of one managed target. The package manager gets the boot
 * volume at once and asks a resolver for any other volume a path names; the resolver opens it on
 * first use and keeps it in a map shared with the session. flushAndClose() writes everything out
 * on the queue and empties that map.
 */
#include "Orvane/core/manage/ManageSession.hpp"

#include "Orvane/core/model/BrowserSourceDescriptor.hpp"
#include "amigapkg/text/UnicodeText.hpp"
#include "buildkit/model/Localization.hpp"

namespace Orvane {

using AmigaPkg::equalIgnoringCase;
using BuildKit::HostPackageManager;

namespace {

// The warning names the partition and what was asked for; it is part of the log the user reads,
// in the fixed English wording whatever the language.
std::string openWarning(const std::string& partition, const std::string& asked) {
    return "==> WARN: could not open partition " + partition + " for " + asked + ":";
}

} // namespace

// The manager is built from the members volume_ and bootPart_, since the parameters of those names
// have already been moved from. The log is copied because the resolver below needs it as well.
ManageSession::ManageSession(Volume volume, std::string bootPart, std::vector<ManagePartition> partitions,
                             PartitionOpener opener, std::string scriptVersion, Log log,
                             TargetCheck checkTarget)
    : bootPart_(std::move(bootPart)), partitions_(std::move(partitions)), volume_(std::move(volume)),
      checkTarget_(std::move(checkTarget)), opened_(std::make_shared<OpenedVolumes>()),
      manager_(std::make_unique<HostPackageManager>(volume_, bootPart_, std::move(scriptVersion), log)),
      queue_(std::make_unique<SerialWorkQueue>()) {
    // The resolver holds copies and the shared map, not the session. The boot partition is
    // excluded from the lookup, so its name gives null here.
    manager_->volumeResolver = [opened = opened_, partitions = partitions_, bootPart = bootPart_,
                                opener = std::move(opener), log](const std::string& name) -> Volume {
        const auto partition = partitionName(name, partitions, bootPart);
        if (!partition)
            return nullptr;
        // The key is the drive name, so a partition DH1 with the volume name Work is opened once,
        // whether a path says \"work:\" or \"dh1:\".
        if (const auto it = opened->extra.find(*partition); it != opened->extra.end())
            return it->second;
        try {
            Volume volume = opener(*partition);
            // A null volume takes the same path as a throwing opener: a warning and a null result.
            // Nothing is stored, so the next request tries again.
            if (!volume)
                throw std::runtime_error("no volume");
            opened->extra[*partition] = volume;
            return volume;
        } catch (...) {
            if (log)
                log(openWarning(*partition, name));
            return nullptr;
        }
    };
}

bool ManageSession::targetReplaced() const {
    try {
        checkTarget();
        return false;
    } catch (const BrowserError& error) {
        // Other browser errors answer false, and exceptions of other types pass on to the caller.
        return error.kind() == BrowserError::Kind::imageReplaced;
    }
}

ManageSession::~ManageSession() {
    // Let the queue finish (and its thread end) before the volumes it works on go.
    queue_.reset();
}

std::vector<std::string> ManageSession::flushAndClose() {
    // Waiting on the queue from its own thread would never end.
    DISKKIT_PRECONDITION(!queue_->isCurrentThread(), "a managed volume flush waited for its own session");
    std::vector<std::string> failures;
    queue_->sync([&] {
        auto flushOne = [&](const std::string& name, const Volume& volume) {
            try {
                volume->flush();
            } catch (const std::exception& e) {
                failures.push_back(name + ": " + e.what());
            } catch (...) {
                failures.push_back(name + ": " + BuildKit::localized("unknown error"));
            }
        };
        flushOne(bootPart_, volume_);
        for (const auto& [name, volume] : opened_->extra)
            flushOne(name, volume);
        // Cleared inside the job because the map belongs to the queue. The boot volume stays open.
        opened_->extra.clear();
    });
    return failures;
}

std::optional<std::string> ManageSession::partitionName(const std::string& wanted,
                                                        const std::vector<ManagePartition>& partitions,
                                                        const std::string& excluding) {
    for (const auto& partition : partitions) {
        if (equalIgnoringCase(partition.name, excluding))
            continue;
        if (equalIgnoringCase(partition.name, wanted) ||
            (partition.volumeName && equalIgnoringCase(*partition.volumeName, wanted)))
            return partition.name;
    }
    return std::nullopt;
}

} // namespace Orvane

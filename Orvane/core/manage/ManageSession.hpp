#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "Orvane/core/browser/Outcome.hpp"
#include "Orvane/core/manage/ManageTypes.hpp"
#include "Orvane/core/run/SerialWorkQueue.hpp"
#include "buildkit/packages/HostPackageManager.hpp"
#include "diskkit/device/Precondition.hpp"

namespace Orvane {

// The open state of one managed image or card: the volume of its boot partition, the package
// manager working on it, the target's partitions and the volumes of further partitions opened
// when a package path first names them. Every access to these volumes runs on the session's one
// serial queue, so the volume work of two operations on one target never overlaps.
//
// perform() and flushAndClose() block their caller until the queue has run the work; they are
// called from the software manager's operation threads, never from a job of this session.
class ManageSession {
public:
    using Volume = BuildKit::HostPackageManager::Volume;
    using Log = BuildKit::HostPackageManager::Log;
    // Opens another partition of the target by its drive name; throws when it cannot.
    using PartitionOpener = std::function<Volume(const std::string& partitionName)>;
    // Throws when the target is no longer the one the volumes are open on.
    using TargetCheck = std::function<void()>;

    // `volume` is the already open boot volume. The package manager asks the session for any
    // other volume a path names; the session opens it with `opener` on first use. `checkTarget`
    // runs before every job.
    ManageSession(Volume volume, std::string bootPart, std::vector<ManagePartition> partitions,
                  PartitionOpener opener, std::string scriptVersion, Log log, TargetCheck checkTarget = {});
    ~ManageSession();
    ManageSession(const ManageSession&) = delete;
    ManageSession& operator=(const ManageSession&) = delete;

    const std::string& bootPart() const { return bootPart_; }
    // Ready once the session is gone: its volumes released, its queue ended.
    std::shared_future<void> released() const { return notice_.future(); }
    const std::vector<ManagePartition>& partitions() const { return partitions_; }
    // Throws as the jobs would when the target was replaced (BrowserError::imageReplaced for an
    // image whose name now names another file); any thread.
    void checkTarget() const {
        if (checkTarget_)
            checkTarget_();
    }
    // The same, as a question.
    bool targetReplaced() const;

    // Runs `job(manager)` on the queue after everything queued before it; its value is returned,
    // its exception thrown, here. The session stays usable after a failed job.
    template <typename Job>
    auto perform(Job&& job) -> std::invoke_result_t<Job&, BuildKit::HostPackageManager&>;

    // Flushes the boot volume and every other opened volume, then lets go of the others. A failing
    // flush does not stop the flushing of the rest; the failures come back as "NAME: reason",
    // and a target with any of them must not be written below its filesystem.
    std::vector<std::string> flushAndClose();

    // The partition a volume or drive name (case ignored) means among `partitions`, leaving out
    // `excluding`: the first whose name, or volume name, matches.
    static std::optional<std::string> partitionName(const std::string& wanted,
                                                    const std::vector<ManagePartition>& partitions,
                                                    const std::string& excluding);

private:
    // The volumes the resolver opened, by partition name; touched only on the queue. Held by the
    // package manager's resolver too, never the session itself, so the session always goes on
    // the thread that drops it last (never its own queue).
    struct OpenedVolumes {
        std::map<std::string, Volume> extra;
    };

    ReleaseNotice notice_; // first, so that it goes last
    const std::string bootPart_;
    const std::vector<ManagePartition> partitions_;
    Volume volume_;
    const TargetCheck checkTarget_;
    std::shared_ptr<OpenedVolumes> opened_;
    std::unique_ptr<BuildKit::HostPackageManager> manager_;
    // Last, so that it goes first: whatever was queued still runs while the volumes exist.
    std::unique_ptr<SerialWorkQueue> queue_;
};

using ManageSessionPtr = std::shared_ptr<ManageSession>;

template <typename Job>
auto ManageSession::perform(Job&& job) -> std::invoke_result_t<Job&, BuildKit::HostPackageManager&> {
    DISKKIT_PRECONDITION(!queue_->isCurrentThread(), "a managed volume job waited for its own session");
    using R = std::invoke_result_t<Job&, BuildKit::HostPackageManager&>;
    std::optional<Outcome<R>> outcome;
    queue_->sync([&] {
        outcome = Outcome<R>::capture([&]() -> R {
            checkTarget();
            return job(*manager_);
        });
    });
    if constexpr (std::is_void_v<R>)
        outcome->value();
    else
        return std::move(outcome->value());
}

} // namespace Orvane

#pragma once

#include <QObject>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "Orvane/core/desktop/Disk.hpp"
#include "Orvane/core/manage/ManageEnvironment.hpp"
#include "Orvane/core/manage/ManageSession.hpp"
#include "Orvane/core/manage/ManageTypes.hpp"
#include "Orvane/core/model/ObservedValue.hpp"
#include "amigapkg/index/PackageIndex.hpp"
#include "amigapkg/planning/PackageDB.hpp"
#include "buildkit/bootmenu/BootMenuRepair.hpp"
#include "buildkit/packages/PackageRepoSync.hpp"

namespace Orvane {

// A failed pinned archive download, in the "bundra" domain: 1 the transfer failed, 2 the SHA-256
// differs, 3 the catalog pins none, 4 the download could not be read back, 5 the archive's size or
// SHA-256 is not the one the signed index names. what() is the message.
class ManagePackageError : public std::runtime_error {
public:
    ManagePackageError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    static constexpr const char* domain = "bundra";
    int code() const { return code_; }

private:
    int code_;
};

// The state behind the software manager window: the opened image or card with its session, the
// package index and the target's receipts, the rows built from them, the operation log, the last
// error and the decisions waiting for the user. Main thread only.
//
// Operations return at once and run as tasks of their own: their waits (devices, the volume
// queue, downloads) happen on a worker thread that hands every read and write of the model's
// fields to the main thread. Two operations may interleave at those waits, as the window allows.
class ManageSoftwareModel : public QObject {
    Q_OBJECT
public:
    using Row = ManageRow;
    using RowStatus = ManageRowStatus;
    using PackageInfo = ManagePackageInfo;
    using Emu68Status = ManageEmu68Status;
    using Log = std::function<void(const std::string&)>;

    struct ForceRemoval {
        std::string id;
        std::vector<std::string> blockers;
        bool operator==(const ForceRemoval&) const = default;
    };
    struct AdoptRequest {
        std::string id, name, version;
        bool operator==(const AdoptRequest&) const = default;
    };

    explicit ManageSoftwareModel(ManageEnvironment environment = ManageEnvironment::standard(),
                                 QObject* parent = nullptr);
    // A target still open is closed (flushed, its card mounted again, its marks released).
    ~ManageSoftwareModel() override;

    // ---- fields ----
    const std::optional<std::filesystem::path>& imageURL() const { return imageURL_; }
    const std::optional<Disk>& card() const { return card_; }
    const std::optional<Emu68Status>& emu68() const { return emu68_; }
    const DeviceBoxPtr& cardDevice() const { return cardDevice_; }
    const std::string& partitionName() const { return partitionName_; }
    const std::vector<Row>& rows() const { return rows_; }
    const std::string& catalogSource() const { return catalogSource_; }
    bool isBusy() const { return isBusy_; }
    const std::optional<std::string>& lastError() const { return lastError_; }
    const std::vector<std::string>& logLines() const { return logLines_; }
    const std::optional<ForceRemoval>& pendingForceRemoval() const { return pendingForceRemoval_; }
    const std::optional<AdoptRequest>& pendingAdopt() const { return pendingAdopt_; }
    const std::string& query() const { return query_; }
    const std::string& installDirRel() const { return installDirRel_; }
    const std::vector<ManagePartition>& partitions() const { return partitions_; }
    const ManageSessionPtr& session() const { return session_; }
    const AmigaPkg::PackageIndex& index() const { return index_; }
    const AmigaPkg::PackageDB& db() const { return db_; }
    const std::optional<BuildKit::BootMenuCardState>& bootMenu() const { return bootMenu_; }

    // What the window sets: the search text, the install drawer (stored under
    // "manageInstallDir" on every assignment), the dismissed error and the answered decisions.
    void setQuery(const std::string& query);
    void setInstallDirRel(const std::string& drawer);
    void setLastError(const std::optional<std::string>& error);
    void setPendingForceRemoval(const std::optional<ForceRemoval>& pending);
    void setPendingAdopt(const std::optional<AdoptRequest>& pending);

    // ---- derived ----
    bool hasTarget() const { return imageURL_.has_value() || card_.has_value(); }
    // The image's file name, or "name (id)" of the card; "" with nothing open.
    std::string targetName() const;
    std::vector<Row> filteredRows() const;
    // Updates among all rows, whatever the search shows.
    int updateCount() const;
    // The install drawer as an Amiga path: "SYS:Programs" for "Programs".
    std::string installDirDisplay() const;
    std::optional<PackageInfo> info(const std::string& id) const;
    bool isValidDrawerPath(const std::string& text) const;

    static bool isHostInstallable(const AmigaPkg::PackageIndex::Entry& entry);
    // Why this computer cannot install the entry (it needs what only a build does, or the index
    // names no address for its archive); none when it can.
    static std::optional<std::string> hostInstallRefusal(const AmigaPkg::PackageIndex::Entry& entry);
    // A receipt the index does not list is shown under the name the build knew it by: the
    // built-in catalogue's, the user's own package's (`customPackages`) or the Aminet archive's.
    static std::vector<Row>
    buildRows(const std::vector<AmigaPkg::PackageReceipt>& receipts,
              const std::vector<AmigaPkg::PackageIndex::Entry>& packages,
              const std::set<std::string>& cachedArchives,
              const std::vector<BuildKit::CustomPackageDefinition>& customPackages = {});
    // The lower-cased names in the package cache folder; empty when it cannot be had or listed.
    std::set<std::string> cachedArchiveNames() const;
    static std::set<std::string> cachedArchiveNames(const ManageEnvironment& environment);
    static std::string catalogSourceText(const BuildKit::PackageCatalogLoader::Source& source);
    // "PiStorm16 (A600)"...: the board as the Emu68 bar and its messages name it.
    static std::string boardName(BuildKit::PiStormBoard board);

    // Hands each line to the main thread and appends it to the log; a line sent after the model
    // has gone is dropped. Callable from any thread.
    Log logSink() const;

    // ---- operations: each returns at once ----
    void openImage(const std::filesystem::path& url);
    void openCard(const Disk& disk);
    void close();
    void refresh();
    void install(const std::string& id);
    void remove(const std::string& id, bool force);
    void adopt(const std::string& id, const std::string& drawer, const std::string& version);
    void updateAll();
    void setEmu68Channel(BuildKit::Emu68Channel channel);
    void updateEmu68(BuildKit::PiStormBoard board);
    void restoreEmu68();
    void repairBootMenu();

    // Operations started and not yet ended; the window waits for none, tests for all.
    int runningOperations() const { return running_; }
    // Closes of earlier targets that still flush or mount their card.
    int pendingCloses() const { return static_cast<int>(pendingCloses_.size()); }

    // Downloads `url` to `into`/`name`.part, checks its SHA-256 against `sha256` and only then
    // moves it to its name. Blocks. Throws ManagePackageError or a file-system error; leaves no
    // ".part" behind and keeps an older file of that name unless the new one verified.
    static std::filesystem::path downloadPinnedArchive(const std::string& url, const std::string& name,
                                                       const std::optional<std::string>& sha256,
                                                       const std::filesystem::path& into,
                                                       const BuildKit::EngineHTTPTransport& transport);

signals:
    // Any field changed (writes of an equal value tell nobody).
    void changed();
    // The last running operation has ended.
    void idle();

private:
    class Task;
    friend class Task;

    // Starts `body` on a worker of its own; main thread.
    void startTask(std::function<void(Task&)> body);
    // Refuses while another open or an Emu68/boot-menu job runs; else closes the target and
    // starts `open`.
    void startOpening(std::function<void(Task&)> open);

    // The bodies of the operations, on a task's worker. They are static so that nothing of the
    // model is touched but through the task's hops to the main thread.
    static void openImageTask(Task& task, const std::filesystem::path& url);
    static void openCardTask(Task& task, const Disk& disk);
    static void refreshTask(Task& task);
    // A package operation's ending: `body`'s failure becomes the last error, worded by
    // `failureText`; success refreshes the rows. Either way the model is idle afterwards; a window
    // that went away passes through.
    static void performThenRefresh(Task& task, const std::function<void()>& body,
                                   const std::function<std::string(const std::exception&)>& failureText);
    static void installTask(Task& task, const std::string& id);
    static void removeTask(Task& task, const std::string& id, bool force);
    static void adoptTask(Task& task, const std::string& id, const std::string& drawer,
                          const std::string& version);
    static void updateAllTask(Task& task, const std::vector<std::string>& ids);
    // What a failed install shows.
    static std::string installFailureText(const std::exception& error);
    static void refreshEmu68Task(Task& task, const ManageSessionPtr& session);
    static void checkEmu68Release(Task& task, const ManageSessionPtr& session, const Emu68Status& start);
    static void refreshBootMenuTask(Task& task, const ManageSessionPtr& session);
    static void updateEmu68Task(Task& task, BuildKit::PiStormBoard board, const Emu68Status& status);
    static void restoreEmu68Task(Task& task);
    static void repairBootMenuTask(Task& task);
    static std::filesystem::path fetchArchive(Task& task, const AmigaPkg::PackageIndex::Entry& entry);
    static void runWithVolumeClosed(Task& task,
                                    const std::function<void(const DiskKit::BlockDevicePtr&)>& job);
    static void waitForPendingCloses(Task& task);
    // The device for a check or a job: a private one on the image, or the card's; none without.
    static DeviceBoxPtr jobDevice(Task& task, bool writable);

    // Main thread.
    void publishSession(const ManageSessionPtr& session, const std::string& bootPart,
                        const std::vector<ManagePartition>& partitions);
    // Lets go of the target at once and flushes (and mounts the card again) in the background;
    // the target's marks stay until that has ended. `reason`, when given, is logged and shown.
    void closeTarget(const std::optional<std::string>& reason);
    void appendLog(const std::string& line);
    void setBusy(bool busy);
    template <typename T> void assign(T& field, const T& value) {
        if (assignIfChanged(field, value))
            emit changed();
    }

    std::shared_ptr<const ManageEnvironment> env_;
    BuildActivityState& activity_;
    UserDefaults& defaults_;

    std::optional<std::filesystem::path> imageURL_;
    std::optional<Disk> card_;
    std::optional<Emu68Status> emu68_;
    DeviceBoxPtr cardDevice_;
    std::string partitionName_;
    std::vector<Row> rows_;
    std::string catalogSource_;
    bool isBusy_ = false;
    std::optional<std::string> lastError_;
    std::vector<std::string> logLines_;
    std::optional<ForceRemoval> pendingForceRemoval_;
    std::optional<AdoptRequest> pendingAdopt_;
    std::string query_;
    std::string installDirRel_;
    std::vector<ManagePartition> partitions_;
    ManageSessionPtr session_;
    AmigaPkg::PackageIndex index_;
    AmigaPkg::PackageDB db_;
    std::optional<BuildKit::BootMenuCardState> bootMenu_;

    int running_ = 0;
    bool opening_ = false;    // an open runs: a second one is refused
    bool jobRunning_ = false; // an Emu68 or boot-menu job has the target closed
    std::vector<std::shared_future<void>> pendingCloses_;
    // Counts opens and closes, so that work begun on one target never lands on the next.
    int64_t generation_ = 0;
};

} // namespace Orvane

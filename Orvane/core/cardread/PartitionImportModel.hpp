#pragma once

#include <QObject>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "Orvane/core/cardread/CardReadCancel.hpp"
#include "Orvane/core/cardread/DiskSourcePickerModel.hpp"
#include "Orvane/core/cardread/PartitionImportRequest.hpp"
#include "Orvane/core/cardread/PartitionImports.hpp"
#include "Orvane/core/cardread/TransferStatus.hpp"
#include "diskkit/device/FileDescriptor.hpp"

namespace Orvane {

class BuildActivityState;
class MainViewModel;

// Taking Amiga partitions of an image, a card or a network disk into the layout: the pending
// picker and import requests the main window shows as sheets, reading a card's partitions,
// copying the chosen ones into an image file, the layout edits of imported partitions and the
// notes and warnings they need. Main thread only; reads, scans and copies run on workers.
class PartitionImportModel : public QObject {
    Q_OBJECT
public:
    using Candidate = BuildKit::PartitionImageImport::Candidate;
    using Uuid = BuildKit::Uuid;

    struct Services {
        // Opens a whole disk for reading (DeviceAccess::openRawDevice); on a worker thread.
        std::function<DiskKit::FileDescriptor(const Disk&)> openDevice;
        // The agent's raw read of a network disk; agentRawRead when empty.
        std::function<AgentRawRead(const NetworkDisk&)> networkRead;
        BuildActivityState* activity = nullptr; // the shared one when none
    };

    // A card read's outcome for the picker: nothing when it succeeded or when the user dismissed
    // the password prompt, else the text to show.
    using ReadDone = std::function<void(const std::optional<std::string>& error)>;
    // A card copy's outcome for the sheet: the error text, or none; `cancelled` says the user
    // stopped it (nothing to show).
    using CopyDone = std::function<void(const std::optional<std::string>& error, bool cancelled)>;

    PartitionImportModel(MainViewModel& vm, Services services, QObject* parent = nullptr);
    ~PartitionImportModel() override;

    // ---- requests the main window shows ----
    const std::optional<CardImportPickerRequest>& cardImportPicker() const { return cardImportPicker_; }
    // Closing the picker drops the result of a read it started: the device is let go and the
    // staging file removed.
    void setCardImportPicker(const std::optional<CardImportPickerRequest>& request);
    void showCardImportPicker(const std::optional<Uuid>& replacing);
    const std::optional<PartitionImportRequest>& partitionImport() const { return partitionImport_; }
    // Replacing a request lets go of its card (device handle, staging file).
    void setPartitionImport(std::optional<PartitionImportRequest> request);

    // The hooks of the build screen's import buttons and its warnings.
    PartitionImports imports();

    // ---- reading ----
    // Scans an image file (off the main thread) and shows its partitions, or the scan's error.
    void importPartitions(const std::filesystem::path& image, const std::optional<Uuid>& replacing);
    // Opens the picked disk for reading, or stages the network disk's metadata, scans it and
    // shows its partitions in place of the picker. Returns at once; `done` runs on the main
    // thread (not at all when the picker was closed meanwhile).
    void readPartitions(const PickedDiskSource& source, const std::optional<Uuid>& replacing, ReadDone done);
    // Copies the chosen partitions of the request's card into `to`, then adds them to the layout
    // (or uses the first for the replaced partition). Returns at once; does nothing without a card.
    void importCardPartitions(const std::vector<Candidate>& chosen, const PartitionImportRequest& request,
                              const std::filesystem::path& to, std::shared_ptr<CardReadCancel> cancel,
                              std::function<void(const TransferStatus&)> progress, CopyDone done);

    // ---- the layout ----
    void addImportedPartitions(const std::vector<Candidate>& candidates, const std::filesystem::path& image);
    void setPartitionImageSource(const Uuid& id, const Candidate& candidate,
                                 const std::filesystem::path& image);
    void setPartitionSourceFolder(const Uuid& id, const std::optional<std::string>& path);
    bool applyImportedPartitionSize(const Uuid& id);
    void clearPartitionImageSource(const Uuid& id);

    // ---- notes and warnings ----
    std::optional<int64_t> mainKickstartVersion();
    std::map<std::string, std::string> kickstartWarnings();
    std::optional<std::string> partitionImportNote(const BuildKit::AmigaPartition& partition) const;
    std::optional<std::string> longNamesNote(const BuildKit::AmigaPartition& partition) const;

signals:
    void cardImportPickerChanged();
    void partitionImportChanged();

private:
    std::optional<int64_t> partitionIndex(const Uuid& id) const;
    BuildKit::PartitionImageImport::Naming naming() const;
    void layoutFollowUp();
    void handOver(const std::optional<Uuid>& replacing, const std::vector<Candidate>& list,
                  const std::filesystem::path& image);
    std::optional<int64_t> romVersionOf(const std::filesystem::path& rom);
    BuildActivityState& activity() const;

    MainViewModel& vm_;
    Services services_;
    std::optional<CardImportPickerRequest> cardImportPicker_;
    std::optional<PartitionImportRequest> partitionImport_;
    std::optional<std::pair<std::filesystem::path, std::optional<int64_t>>> kickstartVersionCache_;
    // Stops the network reads of copies still running when the model goes.
    std::stop_source stop_;
};

// Own Kickstart files read once per path for the whole run, failures included.
std::map<std::string, std::optional<int64_t>>& ownKickstartVersionCache();

} // namespace Orvane

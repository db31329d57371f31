#pragma once

#include <QObject>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "Orvane/core/cardread/CardImportSource.hpp"
#include "Orvane/core/cardread/CardReadCancel.hpp"
#include "Orvane/core/cardread/DiskSourcePickerModel.hpp"
#include "Orvane/core/cardread/TransferStatus.hpp"
#include "buildkit/inspect/CardImageReader.hpp"
#include "diskkit/partitions/SinglePartitionRDB.hpp"

namespace Orvane {

class BuildActivityState;
class FileDialogs;
class Reveal;

// "Save Card as Image": opens a card, a disk or a network disk for reading, offers the whole
// card, the Amiga partitions of each Rigid Disk Block or one partition alone, and saves the
// choice as a sparse image. The disk counts as being read while it is open. Closing stops a
// running save and removes its partial file and the staging file. Main thread only.
class CardExportModel : public QObject {
    Q_OBJECT
public:
    struct Opened {
        struct DeviceSource {
            std::shared_ptr<HeldDevice> handle;
        };
        struct NetworkSource {
            NetworkDisk disk;
            std::shared_ptr<StagingFile> staged;
        };
        std::string name;
        std::variant<DeviceSource, NetworkSource> source;
        int64_t size = 0;
        std::vector<BuildKit::CardImageReader::AmigaDisk> amigaDisks;
        std::map<int64_t, std::vector<DiskKit::SinglePartitionRDB::Plan>> drives;

        bool isNetwork() const { return std::holds_alternative<NetworkSource>(source); }
    };

    struct Choice {
        enum class Kind { whole, amiga, drive };
        Kind kind = Kind::whole;
        int64_t sliceStartLBA = 0;
        std::string driveName;

        static Choice whole() { return {}; }
        static Choice amiga(int64_t slice) { return {Kind::amiga, slice, {}}; }
        static Choice drive(int64_t slice, std::string name) { return {Kind::drive, slice, std::move(name)}; }
        bool operator==(const Choice&) const = default;
    };

    struct SavePlan {
        DiskKit::Bytes header; // written at offset 0; empty for none
        std::vector<BuildKit::CardImageReader::Region> regions;
        int64_t base = 0;
        int64_t outputSize = 0;
        std::string extension;
        std::string suffix;
        bool operator==(const SavePlan&) const = default;
    };

    struct Services {
        // Opens a whole disk for reading (DeviceAccess::openRawDevice); on a worker thread.
        std::function<DiskKit::FileDescriptor(const Disk&)> openDevice;
        // The agent's raw read of a network disk; agentRawRead when empty.
        std::function<AgentRawRead(const NetworkDisk&)> networkRead;
        BuildActivityState* activity = nullptr; // the shared one when none
        std::shared_ptr<FileDialogs> dialogs;
        std::shared_ptr<Reveal> reveal;
        std::function<std::chrono::system_clock::time_point()> now = std::chrono::system_clock::now;
    };

    explicit CardExportModel(Services services, QObject* parent = nullptr);
    ~CardExportModel() override;

    const std::optional<PickedDiskSource>& picked() const { return picked_; }
    bool opening() const { return opening_; }
    const std::optional<Opened>& opened() const { return opened_; }
    const Choice& choice() const { return choice_; }
    const std::optional<TransferStatus>& progress() const { return progress_; }
    bool isSaving() const { return progress_.has_value(); }
    const std::optional<std::string>& message() const { return message_; }
    const std::optional<std::string>& error() const { return error_; }

    void setPicked(const std::optional<PickedDiskSource>& picked);
    void setChoice(const Choice& choice);

    // "Continue": opens the picked source and reads its layout. Returns at once.
    void open();
    // "Save…": plans the choice, asks where, and saves there. Returns at once.
    void save();
    // Saves the current choice to `to` without asking (the panel's answer).
    void exportTo(const std::filesystem::path& to);
    void requestCancel();
    // "Other Card" and closing: lets go of the opened source (the staging file is removed).
    void reset();
    // The window closes: stops a running save (its partial file is removed) and resets.
    void close();

    // What a save of `choice` writes; none when the choice is not in the opened layout.
    static std::optional<SavePlan> plan(const Opened& opened, const Choice& choice);
    // The proposed file name of a save.
    std::string defaultFileName(const SavePlan& plan) const;

signals:
    void changed();

private:
    BuildActivityState& activity() const;
    void finishOpen(int64_t generation, std::variant<std::monostate, Opened, std::string> outcome);

    Services services_;
    std::optional<PickedDiskSource> picked_;
    bool opening_ = false;
    std::optional<Opened> opened_;
    Choice choice_;
    std::optional<TransferStatus> progress_;
    std::shared_ptr<CardReadCancel> cancel_ = std::make_shared<CardReadCancel>();
    std::optional<std::string> message_;
    std::optional<std::string> error_;
    // Raised by every open and reset: an open that returns after either is dropped.
    int64_t openGeneration_ = 0;
    int64_t saveGeneration_ = 0;
    std::stop_source stop_;
};

// The single-partition plans of each Amiga disk, by slice start; a disk whose plans cannot be
// made has none.
std::map<int64_t, std::vector<DiskKit::SinglePartitionRDB::Plan>>
singlePartitionPlans(DiskKit::BlockDevice& device,
                     const std::vector<BuildKit::CardImageReader::AmigaDisk>& disks);

} // namespace Orvane

/*
 * Brings Amiga partitions from an image file, a local disk or a network disk into the build
 * layout. A scan ends as a PartitionImportRequest; for a card or network disk,
 * importCardPartitions then copies the chosen candidates into an image file, and handOver turns
 * them into layout edits. Disk and network reading runs on detached threads, which return their
 * outcome through onMainThread. The callbacks check a QPointer there before touching the model,
 * since it may be gone by then. A read is also tied to the id of the picker that started it, so a
 * late result cannot replace a newer picker.
 */
#include "Orvane/core/cardread/PartitionImportModel.hpp"

#include <QPointer>

#include <algorithm>
#include <sys/stat.h>
#include <thread>
#include <variant>

#include "Orvane/core/browser/BackgroundWork.hpp"
#include "Orvane/core/cardread/PartitionSourceEdits.hpp"
#include "Orvane/core/cardread/ProgressReport.hpp"
#include "Orvane/core/model/BrowserSourceDescriptor.hpp"
#include "Orvane/core/run/BuildActivityState.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "buildkit/inspect/CardImageReader.hpp"
#include "buildkit/inspect/KickstartCompatibility.hpp"
#include "buildkit/inspect/NetworkDiskReader.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/PartitionNaming.hpp"

namespace Orvane {

namespace CardImageReader = BuildKit::CardImageReader;
namespace KickstartCompatibility = BuildKit::KickstartCompatibility;
namespace NetworkDiskReader = BuildKit::NetworkDiskReader;
namespace PartitionImageImport = BuildKit::PartitionImageImport;
namespace PartitionNamingDefaults = BuildKit::PartitionNamingDefaults;
using BuildKit::AmigaFileSystem;
using BuildKit::AmigaPartition;
using BuildKit::BuildConfiguration;
using BuildKit::CancellationError;
using BuildKit::EnumTable;
using BuildKit::localized;
using BuildKit::TargetPlatform;
using DiskKit::BlockDevice;

namespace {

constexpr const char* writingThisCardText = "Orvane is writing to this card right now.";

// What a worker found: the candidates, or the scan's error text.
using ImportScanOutcome = std::variant<std::vector<PartitionImageImport::Candidate>, std::string>;

// Turns a failed scan into a value of the outcome, because an exception that leaves a detached
// thread's function ends the whole process.
ImportScanOutcome scanDevice(BlockDevice& device, const std::string& sourceName, bool measuring) {
    try {
        return PartitionImageImport::candidates(device, sourceName, measuring);
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
}

ImportScanOutcome scanFile(const std::filesystem::path& image, const std::string& sourceName,
                           bool measuring) {
    try {
        // Opened inside the try, so a file that cannot be opened gives an error text just as a
        // failed scan does.
        BlockDevice device(image, 512, true);
        return scanDevice(device, sourceName, measuring);
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
}

// The staged metadata holds a disk's contents: readable by this user alone.
void keepStagedFilePrivate(const std::filesystem::path& file) {
    ::chmod(file.c_str(), 0600);
}

} // namespace

// One map shared by every model in the process. It has no lock, so it must stay on the main
// thread, where kickstartWarnings fills it.
std::map<std::string, std::optional<int64_t>>& ownKickstartVersionCache() {
    static std::map<std::string, std::optional<int64_t>> cache;
    return cache;
}

PartitionImportModel::PartitionImportModel(MainViewModel& vm, Services services, QObject* parent)
    : QObject(parent), vm_(vm), services_(std::move(services)) {
    // A service passed in by the caller is kept; the defaults fill empty ones. This default is
    // called on the worker started by readPartitions, so the environment is fetched from the view
    // model off the main thread.
    if (!services_.openDevice) {
        services_.openDevice = [&vm](const Disk& disk) {
            return DeviceAccess::openRawDevice(disk, false, vm.deviceAccessEnvironment());
        };
    }
    if (!services_.networkRead)
        services_.networkRead = agentRawRead;
}

// The workers are detached and not waited for. The stop request reaches the network sources
// through their token; local disk reads do not take that token, and their results are dropped once
// the QPointer is null.
PartitionImportModel::~PartitionImportModel() {
    stop_.request_stop();
}

BuildActivityState& PartitionImportModel::activity() const {
    return services_.activity ? *services_.activity : BuildActivityState::shared();
}

void PartitionImportModel::setCardImportPicker(const std::optional<CardImportPickerRequest>& request) {
    // Setting an equal request again emits nothing, so a view bound to the signal is not rebuilt
    // for no change.
    if (request == cardImportPicker_)
        return;
    cardImportPicker_ = request;
    emit cardImportPickerChanged();
}

void PartitionImportModel::showCardImportPicker(const std::optional<Uuid>& replacing) {
    // The new id marks this showing of the picker. With it, readPartitions can tell a reopened
    // picker from the one that started the read, even when `replacing` is the same.
    setCardImportPicker(CardImportPickerRequest{DiskKit::Uuid::random(), replacing});
}

void PartitionImportModel::setPartitionImport(std::optional<PartitionImportRequest> request) {
    // Only clearing an already empty request is silent. A new request is not compared with the old
    // one and emits even if it is equal.
    if (!request && !partitionImport_)
        return;
    // The assignment destroys the old request and its share of the card. A local copy still
    // running has its own share of the handle, so the device stays held until that copy lets go.
    partitionImport_ = std::move(request);
    emit partitionImportChanged();
}

PartitionImports PartitionImportModel::imports() {
    PartitionImports hooks;
    // The hooks may outlive the model. After that the two import hooks do nothing, the warnings
    // are an empty map and the notes are none.
    QPointer<PartitionImportModel> self(this);
    hooks.importFromImage = [self](const std::filesystem::path& image, const std::optional<Uuid>& replacing) {
        if (self)
            self->importPartitions(image, replacing);
    };
    hooks.importFromCard = [self](const std::optional<Uuid>& replacing) {
        if (self)
            self->showCardImportPicker(replacing);
    };
    hooks.kickstartWarnings = [self] {
        return self ? self->kickstartWarnings() : std::map<std::string, std::string>{};
    };
    hooks.partitionImportNote = [self](const AmigaPartition& partition) {
        return self ? self->partitionImportNote(partition) : std::nullopt;
    };
    hooks.longNamesNote = [self](const AmigaPartition& partition) {
        return self ? self->longNamesNote(partition) : std::nullopt;
    };
    return hooks;
}

// ---- reading ----

void PartitionImportModel::importPartitions(const std::filesystem::path& image,
                                            const std::optional<Uuid>& replacing) {
    // Made on the main thread and only carried along by the worker; it is read again inside the
    // callback on the main thread, where the model lives.
    QPointer<PartitionImportModel> self(this);
    std::thread([self, image, replacing] {
        ImportScanOutcome outcome = scanFile(image, image.string(), true);
        onMainThread([self, image, replacing, outcome = std::move(outcome)] {
            if (!self)
                return;
            // This request gets no card: the image is already a file, so its candidates can go
            // into the layout without a copy, and importCardPartitions would return at once for
            // it.
            PartitionImportRequest request;
            request.imageURL = image;
            request.replacing = replacing;
            if (const auto* error = std::get_if<std::string>(&outcome))
                request.error = *error;
            else
                request.candidates = std::get<std::vector<PartitionImageImport::Candidate>>(outcome);
            self->setPartitionImport(std::move(request));
        });
    }).detach();
}

void PartitionImportModel::readPartitions(const PickedDiskSource& source,
                                          const std::optional<Uuid>& replacing, ReadDone done) {
    // The read belongs to the picker that started it: closed or replaced, its result is dropped.
    const std::optional<DiskKit::Uuid> picker =
        cardImportPicker_ ? std::optional(cardImportPicker_->id) : std::nullopt;
    QPointer<PartitionImportModel> self(this);
    // Success path of both kinds of disk. A scan error also comes through here and is shown in the
    // import request, so `done` then still reports no error.
    auto publish = [self, picker, replacing, done](std::filesystem::path imageURL, CardImportSource card,
                                                   ImportScanOutcome outcome) {
        if (!self)
            return;
        const auto current =
            self->cardImportPicker_ ? std::optional(self->cardImportPicker_->id) : std::nullopt;
        // Both ids may be none: a read started without a picker is published as long as no picker
        // has been opened in the meantime.
        if (current != picker)
            return; // the card is let go with `card`
        PartitionImportRequest request;
        request.imageURL = std::move(imageURL);
        request.replacing = replacing;
        request.card = std::move(card);
        if (const auto* error = std::get_if<std::string>(&outcome))
            request.error = *error;
        else
            request.candidates = std::get<std::vector<PartitionImageImport::Candidate>>(outcome);
        // The picker is cleared before the import request is set, so listeners see one sheet go
        // before the next one comes. `done` runs last, when both are in their final state.
        self->setCardImportPicker(std::nullopt);
        self->setPartitionImport(std::move(request));
        if (done)
            done(std::nullopt);
    };
    // Used when the disk could not be opened or staged. The picker stays open, and `done` gets the
    // text to show there, or none when the password prompt was dismissed.
    auto fail = [self, picker, done](std::optional<std::string> error) {
        if (!self)
            return;
        const auto current =
            self->cardImportPicker_ ? std::optional(self->cardImportPicker_->id) : std::nullopt;
        if (current == picker && done)
            done(error);
    };

    if (const auto* disk = std::get_if<Disk>(&source)) {
        // Refused here, `done` is called before readPartitions returns, unlike the later outcomes,
        // which arrive through onMainThread.
        if (activity().flashingDiskID() == disk->id) {
            if (done)
                done(localized(writingThisCardText));
            return;
        }
        // Claimed in the same main thread turn as the check above. Made in the worker instead, the
        // claim would leave a gap in which a write to this disk could start.
        auto claim = std::make_shared<DeviceReaderClaim>(disk->id, activity());
        std::thread([disk = *disk, claim, open = services_.openDevice, publish, fail]() mutable {
            std::shared_ptr<HeldDevice> held;
            try {
                held = std::make_shared<HeldDevice>(disk, open(disk), claim);
            } catch (const BrowserError& error) {
                // A dismissed password prompt is the user's own choice, so it is passed on as no
                // error rather than as a text.
                const bool dismissed = error.kind() == BrowserError::Kind::deviceAuthCancelled;
                // Let go before the callback is posted, so the disk is no longer claimed by this
                // read when the picker hears of the failure and may try again.
                claim.reset();
                onMainThread([fail, dismissed, text = std::string(error.what())] {
                    fail(dismissed ? std::nullopt : std::optional(text));
                });
                return;
            } catch (const std::exception& error) {
                claim.reset();
                onMainThread([fail, text = std::string(error.what())] { fail(text); });
                return;
            }
            ImportScanOutcome outcome;
            // scanDevice catches its own errors; this try is for blockDevice(). Either failure is
            // published with the card, since the disk itself did open.
            try {
                auto device = held->blockDevice();
                outcome = scanDevice(*device, disk.name, true);
            } catch (const std::exception& error) {
                outcome = std::string(error.what());
            }
            CardImportSource card{CardImportSource::Device{disk, held}};
            // Only the card handed over holds it now: dropped on the main thread, it is let go at
            // once, not when this thread ends.
            held.reset();
            claim.reset();
            onMainThread(
                [publish, card = std::move(card), outcome = std::move(outcome), id = disk.id]() mutable {
                    // Names the source in the request: an id of "disk4" gives "/dev/disk4".
                    // Copying reads through the held handle, not through this path.
                    publish("/dev/" + id, std::move(card), std::move(outcome));
                });
        }).detach();
        return;
    }

    // Copied because `source` is a reference that need not live as long as the worker.
    const NetworkDisk disk = std::get<NetworkDisk>(source);
    // The read function and the stop token are taken from the model here, on the main thread; the
    // worker must not reach into members that may be gone.
    std::thread([disk, read = services_.networkRead(disk), stop = stop_.get_token(), publish, fail] {
        std::shared_ptr<StagingFile> staged;
        try {
            staged = std::make_shared<StagingFile>(makeStagingFile());
            // Fetches just the metadata, enough to list the partitions without reading the whole
            // disk over the network. The file mode is set once the writing is done.
            NetworkDiskReader::stageMetadata(networkDiskSource(read, stop), disk.sizeBytes, staged->path());
            keepStagedFilePrivate(staged->path());
        } catch (const std::exception& error) {
            staged.reset(); // nothing half-read stays behind
            onMainThread([fail, text = std::string(error.what())] { fail(text); });
            return;
        }
        // Not measured: the staged file lacks the partitions' contents. importCardPartitions scans
        // again with measuring once the data has been copied.
        ImportScanOutcome outcome = scanFile(staged->path(), disk.label(), false);
        CardImportSource card{CardImportSource::Network{disk, staged}};
        onMainThread([publish, card = std::move(card), outcome = std::move(outcome),
                      device = disk.unit.device]() mutable {
            // The agent's device name stands in for a path: "scsi.device" gives "/scsi.device".
            publish("/" + device, std::move(card), std::move(outcome));
        });
    }).detach();
}

void PartitionImportModel::importCardPartitions(const std::vector<Candidate>& chosen,
                                                const PartitionImportRequest& request,
                                                const std::filesystem::path& to,
                                                std::shared_ptr<CardReadCancel> cancel,
                                                std::function<void(const TransferStatus&)> progress,
                                                CopyDone done) {
    if (!request.card)
        return;
    QPointer<PartitionImportModel> self(this);
    const auto replacing = request.replacing;
    // The variant has three outcomes: a list is success, a string is an error, and a bool means
    // cancelled, whatever its value. Error and cancellation leave the layout untouched.
    auto finish = [self, replacing, to,
                   done](std::variant<std::vector<Candidate>, std::string, bool> outcome) {
        if (!self)
            return;
        if (const auto* list = std::get_if<std::vector<Candidate>>(&outcome)) {
            // The layout is edited before `done` runs, so the sheet can close knowing that the
            // partitions are in place.
            self->handOver(replacing, *list, to);
            if (done)
                done(std::nullopt, false);
        } else if (const auto* error = std::get_if<std::string>(&outcome)) {
            if (done)
                done(*error, false);
        } else if (done) {
            done(std::nullopt, true);
        }
    };
    auto report = std::make_shared<ProgressReport>(std::move(progress));
    auto handler = report->progressHandler(std::move(cancel));

    if (const auto* device = std::get_if<CardImportSource::Device>(&request.card->kind)) {
        // The worker takes its own share of the handle, so closing or replacing the request during
        // the copy does not close the card under it.
        std::thread([held = device->handle, chosen, to, handler, finish]() mutable {
            std::variant<std::vector<Candidate>, std::string, bool> outcome;
            try {
                auto blocks = held->blockDevice();
                const auto regions = CardImageReader::regions(*blocks, chosen);
                CardImageReader::copy(*blocks, regions, to, 0, std::nullopt, handler);
                // The candidates were measured when the card was scanned, so they are handed on as
                // they are, without the second scan a network copy needs.
                outcome = chosen;
            } catch (const CardImageReader::ReadError& error) {
                if (error.kind() == CardImageReader::ReadError::Case::cancelled)
                    outcome = true;
                else
                    outcome = std::string(error.what());
            } catch (const std::exception& error) {
                outcome = std::string(error.what());
            }
            // The card is let go before the outcome is told: whoever hears it may drop the
            // request and count on the card being free.
            held.reset();
            onMainThread([finish, outcome = std::move(outcome)] { finish(outcome); });
        }).detach();
        return;
    }

    const auto& network = std::get<CardImportSource::Network>(request.card->kind);
    std::thread([disk = network.disk, read = services_.networkRead(network.disk), stop = stop_.get_token(),
                 chosen, to, handler, finish] {
        std::variant<std::vector<Candidate>, std::string, bool> outcome;
        const auto source = networkDiskSource(read, stop);
        try {
            // Each step builds on the one before: the metadata in `to` lets the regions be worked
            // out from that file, narrowing reads the same file, and fill then writes the
            // partition data into it.
            NetworkDiskReader::stageMetadata(source, disk.sizeBytes, to);
            std::vector<CardImageReader::Region> regions;
            {
                // The inner scope closes this device before the later steps work on the same file.
                BlockDevice staged(to, 512, true);
                regions = CardImageReader::regions(staged, chosen);
            }
            regions = NetworkDiskReader::narrowToUsed(regions, to, source);
            NetworkDiskReader::fill(to, regions, 0, source, handler);
        } catch (const std::exception& error) {
            removeStagingFile(to); // a partial copy is no image of the card
            // One handler takes every exception so that the partial file is removed in each case;
            // the casts then sort out cancellation, which can arrive as either of two types.
            const auto* read = dynamic_cast<const CardImageReader::ReadError*>(&error);
            if (read && read->kind() == CardImageReader::ReadError::Case::cancelled)
                outcome = true;
            else if (dynamic_cast<const CancellationError*>(&error))
                outcome = true;
            else
                outcome = std::string(error.what());
            onMainThread([finish, outcome = std::move(outcome)] { finish(outcome); });
            return;
        }
        // Only the metadata was read when the candidates were listed: measure them now.
        const ImportScanOutcome rescanned = scanFile(to, to.string(), true);
        if (const auto* error = std::get_if<std::string>(&rescanned)) {
            outcome = *error;
        } else {
            const auto& found = std::get<std::vector<Candidate>>(rescanned);
            std::vector<Candidate> matched;
            // Walks the chosen list, not the found one, to keep the caller's order, because
            // handOver uses the first entry for a replacement. With B, A chosen and A, B, C found,
            // the result is B, A. A candidate without a match is left out.
            for (const auto& wanted : chosen) {
                const auto match = std::find_if(found.begin(), found.end(),
                                                [&](const Candidate& c) { return c.id() == wanted.id(); });
                if (match != found.end())
                    matched.push_back(*match);
            }
            outcome = std::move(matched);
        }
        onMainThread([finish, outcome = std::move(outcome)] { finish(outcome); });
    }).detach();
}

void PartitionImportModel::handOver(const std::optional<Uuid>& replacing, const std::vector<Candidate>& list,
                                    const std::filesystem::path& image) {
    // The empty check guards front(), which is undefined on an empty vector. When one partition is
    // replaced, candidates after the first are not used.
    if (replacing && !list.empty())
        setPartitionImageSource(*replacing, list.front(), image);
    else
        addImportedPartitions(list, image);
}

// ---- the layout ----

std::optional<int64_t> PartitionImportModel::partitionIndex(const Uuid& id) const {
    // The index holds only until the partition list changes, so look it up right before the edit
    // that uses it and keep the id for anything longer.
    const auto& partitions = vm_.sectionPartitions().amigaPartitions;
    for (size_t i = 0; i < partitions.size(); ++i)
        if (partitions[i].id == id)
            return int64_t(i);
    return std::nullopt;
}

PartitionImageImport::Naming PartitionImportModel::naming() const {
    // The returned rule points at the view model's defaults and reads them at each call, so it
    // must not be kept longer than the view model.
    const UserDefaults* defaults = &vm_.userDefaults();
    return [defaults](TargetPlatform platform, int64_t index) {
        return PartitionNamingDefaults::deviceName(platform, index, *defaults);
    };
}

void PartitionImportModel::layoutFollowUp() {
    // The image size only grows: 32 GB with 40 required becomes 40, while 64 stays 64. The mirrors
    // are synced last, after the steps that may still change the layout.
    vm_.editConfiguration([](BuildConfiguration& c) {
        const int64_t required = c.requiredImageGB();
        if (c.partitions.totalImageGB < required)
            c.partitions.totalImageGB = required;
    });
    vm_.normalizePartitionInputs();
    vm_.applyTransferTargetDefault();
    vm_.editConfiguration([](BuildConfiguration& c) { c.syncLegacyPartitionMirrors(); });
}

void PartitionImportModel::addImportedPartitions(const std::vector<Candidate>& candidates,
                                                 const std::filesystem::path& image) {
    // All candidates go in within one configuration edit, and the follow-up runs once for the
    // whole batch instead of once per partition.
    const auto rule = naming();
    vm_.editConfiguration([&](BuildConfiguration& c) {
        PartitionImageImport::importPartitions(c, candidates, image.string(), rule);
    });
    layoutFollowUp();
}

void PartitionImportModel::setPartitionImageSource(const Uuid& id, const Candidate& candidate,
                                                   const std::filesystem::path& image) {
    const auto index = partitionIndex(id);
    // The partition may have been removed while a long copy ran; then nothing is edited.
    if (!index)
        return;
    vm_.editConfiguration([&](BuildConfiguration& c) {
        PartitionImageImport::setPartitionImageSource(c, *index, candidate, image.string());
    });
    layoutFollowUp();
}

// This and the next two methods pass the view model on to PartitionSourceEdits and do not call
// layoutFollowUp themselves.
void PartitionImportModel::setPartitionSourceFolder(const Uuid& id, const std::optional<std::string>& path) {
    PartitionSourceEdits::setPartitionSourceFolder(vm_, id, path);
}

bool PartitionImportModel::applyImportedPartitionSize(const Uuid& id) {
    return PartitionSourceEdits::applyImportedPartitionSize(vm_, id);
}

void PartitionImportModel::clearPartitionImageSource(const Uuid& id) {
    PartitionSourceEdits::clearPartitionImageSource(vm_, id);
}

// ---- notes and warnings ----

std::optional<int64_t> PartitionImportModel::romVersionOf(const std::filesystem::path& rom) {
    try {
        return KickstartCompatibility::romVersion(rom);
    } catch (const std::exception&) {
        // A ROM that cannot be read has no known version, and kickstartWarnings gives no warning
        // without one.
        return std::nullopt;
    }
}

std::optional<int64_t> PartitionImportModel::mainKickstartVersion() {
    const auto& url = vm_.sectionMedia().kickstartURL;
    if (!url)
        return std::nullopt;
    // Remembers one path with its result, a failed read included, so repeated calls do not read
    // the ROM again. Choosing another file replaces the entry.
    if (kickstartVersionCache_ && kickstartVersionCache_->first == *url)
        return kickstartVersionCache_->second;
    const auto version = romVersionOf(*url);
    kickstartVersionCache_ = std::make_pair(*url, version);
    return version;
}

std::map<std::string, std::string> PartitionImportModel::kickstartWarnings() {
    std::map<std::string, std::string> warnings;
    // A copy, so the partitions looped over stay valid whatever happens to the view model's
    // configuration.
    const BuildConfiguration c = vm_.configuration();
    for (const auto& partition : c.partitions.amigaPartitions) {
        if (!partition.bootable && !partition.isBootMenuEntry())
            continue;
        std::optional<int64_t> version;
        // A partition's own Kickstart counts only while the boot manager is enabled; otherwise the
        // partition is checked against the main one.
        const auto own = c.options.bootManagerEnabled ? c.ownKickstart(partition) : std::nullopt;
        if (own) {
            auto& cache = ownKickstartVersionCache();
            const auto cached = cache.find(*own);
            // Looked up with find, because a cached none means the file was read and failed, which
            // operator[] could not tell from a path not seen yet.
            if (cached != cache.end())
                version = cached->second;
            else
                version = cache[*own] = romVersionOf(*own);
        } else {
            version = mainKickstartVersion();
        }
        if (!version || !partition.imageSource || !partition.imageSource->system)
            continue;
        // Keyed by partition name, so of two partitions with the same name the later one's warning
        // is kept.
        if (const auto text = KickstartCompatibility::problem(*partition.imageSource->system, *version))
            warnings[partition.name] = *text;
    }
    return warnings;
}

std::optional<std::string> PartitionImportModel::partitionImportNote(const AmigaPartition& partition) const {
    const auto plan = vm_.configuration().bootMenuPlan();
    if (!plan)
        return std::nullopt;
    // The first entry that has this partition decides. A group gives a note such as "On the card
    // DH5, not mounted; DH0 while Games runs."; any other entry ends the search and leaves it to
    // the card name below.
    for (const auto& entry : plan->entries) {
        const auto member = std::find_if(entry.members.begin(), entry.members.end(),
                                         [&](const auto& m) { return m.editorName == partition.name; });
        if (member == entry.members.end())
            continue;
        if (entry.isGroup())
            return localized("On the card ") + member->storedName + localized(", not mounted; ") +
                   member->runtimeName + localized(" while ") + entry.title + localized(" runs.");
        break;
    }
    const std::string cardName = plan->cardName(partition.name);
    // A note is needed only when the names differ: DH0 stored as DH4 gives "On the card DH4: DH0
    // is taken by a system's own drive while it runs."
    if (cardName == partition.name)
        return std::nullopt;
    return localized("On the card ") + cardName + ": " + partition.name +
           localized(" is taken by a system's own drive while it runs.");
}

std::optional<std::string> PartitionImportModel::longNamesNote(const AmigaPartition& partition) const {
    if (!partition.imageSource || !partition.imageSource->needsLongNames())
        return std::nullopt;
    const auto& cases = EnumTable<AmigaFileSystem>::cases;
    const auto known = std::find_if(cases.begin(), cases.end(),
                                    [&](const auto& c) { return partition.fileSystemID == c.raw; });
    // The note is held back only for a known file system other than the two FFS kinds. An ID
    // missing from the table gets the note, as FFS does.
    if (known != cases.end() && known->value != AmigaFileSystem::ffs &&
        known->value != AmigaFileSystem::ffsIntl)
        return std::nullopt;
    return localized("Has names longer than 30 characters: formatted as FFS with long names (DOS\\7).");
}

} // namespace Orvane

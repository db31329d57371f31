/*
 * Opens a card or network disk on a worker thread, works out which parts can be saved, and copies
 * the chosen one to an image file on another worker. Control goes from `open` through `finishOpen`
 * to `save` or `exportTo`, with `plan` turning the choice into source ranges and output positions.
 * Workers are detached and get copies or shared holders; their results come back through
 * `onMainThread`. There a generation number decides whether a result still counts, so `reset` and
 * `close` need not wait for a worker. A save is running exactly while `progress_` has a value.
 */
#include "Orvane/core/cardread/CardExportModel.hpp"

#include <QPointer>

#include <thread>

#include "Orvane/core/browser/BackgroundWork.hpp"
#include "Orvane/core/cardread/ImageFileNames.hpp"
#include "Orvane/core/cardread/ProgressReport.hpp"
#include "Orvane/core/desktop/FileDialogs.hpp"
#include "Orvane/core/desktop/Reveal.hpp"
#include "Orvane/core/model/BrowserSourceDescriptor.hpp"
#include "Orvane/core/run/BuildActivityState.hpp"
#include "buildkit/inspect/NetworkDiskReader.hpp"
#include "buildkit/model/Localization.hpp"
#include "diskkit/formats/ByteCountText.hpp"

#include <sys/stat.h>

namespace Orvane {

namespace CardImageReader = BuildKit::CardImageReader;
namespace NetworkDiskReader = BuildKit::NetworkDiskReader;
using BuildKit::CancellationError;
using BuildKit::localized;
using DiskKit::BlockDevice;

std::map<int64_t, std::vector<DiskKit::SinglePartitionRDB::Plan>>
singlePartitionPlans(BlockDevice& device, const std::vector<CardImageReader::AmigaDisk>& disks) {
    std::map<int64_t, std::vector<DiskKit::SinglePartitionRDB::Plan>> drives;
    for (const auto& disk : disks) {
        try {
            drives[disk.sliceStartLBA] = DiskKit::SinglePartitionRDB::plans(device, disk.sliceStartLBA);
        } catch (const std::exception&) {
            drives[disk.sliceStartLBA] = {};
        }
    }
    return drives;
}

namespace {

std::vector<CardImageReader::AmigaDisk> amigaDisksOrNone(BlockDevice& device) {
    try {
        return CardImageReader::amigaDisks(device);
    } catch (const std::exception&) {
        // A disk without a readable Amiga layout can still be saved whole, so this does not fail
        // the open.
        return {};
    }
}

bool isCancellation(const std::exception& error) {
    // A cancelled copy can arrive as either of two types; a ReadError of another kind is a real
    // failure.
    if (const auto* read = dynamic_cast<const CardImageReader::ReadError*>(&error))
        return read->kind() == CardImageReader::ReadError::Case::cancelled;
    return dynamic_cast<const CancellationError*>(&error) != nullptr;
}

} // namespace

CardExportModel::CardExportModel(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    if (!services_.networkRead)
        services_.networkRead = agentRawRead;
    if (!services_.now)
        services_.now = std::chrono::system_clock::now;
}

CardExportModel::~CardExportModel() {
    // The workers are detached and not waited for. The flag ends a running copy through its
    // progress handler, and the stop token reaches the network reads, those of an open included.
    cancel_->cancel();
    stop_.request_stop();
}

BuildActivityState& CardExportModel::activity() const {
    return services_.activity ? *services_.activity : BuildActivityState::shared();
}

void CardExportModel::setPicked(const std::optional<PickedDiskSource>& picked) {
    picked_ = picked;
    emit changed();
}

// The choice is not checked against the opened layout here; `plan` gives none for one that is not
// in it.
void CardExportModel::setChoice(const Choice& choice) {
    if (choice == choice_ || isSaving())
        return;
    choice_ = choice;
    emit changed();
}

void CardExportModel::open() {
    if (!picked_ || opening_)
        return;
    opening_ = true;
    error_.reset();
    message_.reset();
    emit changed();
    // The worker's result carries this number, so `finishOpen` can tell one that `reset` has
    // overtaken.
    const int64_t generation = ++openGeneration_;
    QPointer<CardExportModel> self(this);
    auto finish = [self, generation](std::variant<std::monostate, Opened, std::string> outcome) {
        if (self)
            self->finishOpen(generation, std::move(outcome));
    };

    if (const auto* disk = std::get_if<Disk>(&*picked_)) {
        if (activity().flashingDiskID() == disk->id) {
            // `opening_` is already set, so even this refusal goes through `finishOpen`, which
            // clears it.
            finishOpen(generation, std::string(localized("Orvane is writing to this card right now.")));
            return;
        }
        // Claimed before the thread starts, so the disk counts as being read while it is still
        // being opened.
        auto claim = std::make_shared<DeviceReaderClaim>(disk->id, activity());
        std::thread([disk = *disk, claim, open = services_.openDevice, finish]() mutable {
            std::variant<std::monostate, Opened, std::string> outcome;
            try {
                if (!open)
                    throw std::runtime_error("no way to open disks here");
                auto held = std::make_shared<HeldDevice>(disk, open(disk), claim);
                auto device = held->blockDevice();
                Opened opened;
                opened.name = disk.name.empty() ? disk.id : disk.name;
                opened.amigaDisks = amigaDisksOrNone(*device);
                opened.size = device->size();
                opened.drives = singlePartitionPlans(*device, opened.amigaDisks);
                opened.source = Opened::DeviceSource{std::move(held)};
                outcome = std::move(opened);
            } catch (const BrowserError& error) {
                // A cancelled authorization is no error: the empty outcome only ends the opening
                // state.
                if (error.kind() == BrowserError::Kind::deviceAuthCancelled)
                    outcome = std::monostate{};
                else
                    outcome = std::string(error.what());
            } catch (const std::exception& error) {
                outcome = std::string(error.what());
            }
            // Only what is handed over holds the card now: a card that failed to open, or one
            // dropped on the main thread, is let go at once, not when this thread ends.
            claim.reset();
            onMainThread([finish, outcome = std::move(outcome)]() mutable { finish(std::move(outcome)); });
        }).detach();
        return;
    }

    const NetworkDisk disk = std::get<NetworkDisk>(*picked_);
    // `networkRead` is called here on the main thread; the worker gets only the reader it returns.
    std::thread([disk, read = services_.networkRead(disk), stop = stop_.get_token(), finish] {
        std::variant<std::monostate, Opened, std::string> outcome;
        try {
            auto staged = std::make_shared<StagingFile>(makeStagingFile());
            NetworkDiskReader::stageMetadata(networkDiskSource(read, stop), disk.sizeBytes, staged->path());
            ::chmod(staged->path().c_str(), 0600); // a disk's metadata: this user's alone
            Opened opened;
            opened.name = disk.label();
            opened.size = disk.sizeBytes;
            // A layout that cannot be read leaves the network disk open with the whole-disk choice
            // alone.
            try {
                BlockDevice device(staged->path(), 512, true);
                opened.amigaDisks = amigaDisksOrNone(device);
                opened.drives = singlePartitionPlans(device, opened.amigaDisks);
            } catch (const std::exception&) {
                opened.amigaDisks.clear();
                opened.drives.clear();
            }
            opened.source = Opened::NetworkSource{disk, std::move(staged)};
            outcome = std::move(opened);
        } catch (const std::exception& error) {
            outcome = std::string(error.what()); // the staging file went with its holder
        }
        onMainThread([finish, outcome = std::move(outcome)]() mutable { finish(std::move(outcome)); });
    }).detach();
}

void CardExportModel::finishOpen(int64_t generation,
                                 std::variant<std::monostate, Opened, std::string> outcome) {
    if (generation != openGeneration_)
        return; // reset or closed meanwhile: the source goes with `outcome`
    opening_ = false;
    if (auto* opened = std::get_if<Opened>(&outcome)) {
        opened_ = std::move(*opened);
        // The first Amiga disk is preselected, as the previous source's choice may not exist in
        // this one.
        choice_ = opened_->amigaDisks.empty() ? Choice::whole()
                                              : Choice::amiga(opened_->amigaDisks.front().sliceStartLBA);
    } else if (const auto* error = std::get_if<std::string>(&outcome)) {
        error_ = *error;
    }
    emit changed();
}

// Regions are source offsets with lengths, and a source offset less `base` is its place in the
// output. The first matching disk or drive wins.
std::optional<CardExportModel::SavePlan> CardExportModel::plan(const Opened& opened, const Choice& choice) {
    SavePlan plan;
    switch (choice.kind) {
    case Choice::Kind::whole:
        plan.regions = {{0, opened.size}};
        plan.base = 0;
        plan.outputSize = opened.size;
        plan.extension = "img";
        return plan;
    case Choice::Kind::amiga: {
        for (const auto& disk : opened.amigaDisks) {
            if (disk.sliceStartLBA != choice.sliceStartLBA)
                continue;
            plan.regions = disk.plan.regions;
            plan.base = disk.plan.base;
            plan.outputSize = disk.plan.outputSize;
            plan.extension = "hdf";
            return plan;
        }
        return std::nullopt;
    }
    case Choice::Kind::drive: {
        const auto entry = opened.drives.find(choice.sliceStartLBA);
        if (entry == opened.drives.end())
            return std::nullopt;
        for (const auto& drive : entry->second) {
            if (drive.driveName != choice.driveName)
                continue;
            plan.header = drive.header;
            plan.regions = {{drive.sourceOffset, drive.length}};
            // With a source offset of 1,048,576 and a destination offset of 8,192, `base` is
            // 1,040,384; taking that from the source offset gives 8,192 again.
            plan.base = drive.sourceOffset - drive.destinationOffset;
            plan.outputSize = drive.outputSize;
            plan.extension = "hdf";
            plan.suffix = "-" + drive.driveName;
            return plan;
        }
        return std::nullopt;
    }
    }
    return std::nullopt;
}

std::string CardExportModel::defaultFileName(const SavePlan& plan) const {
    const std::string name = opened_ ? opened_->name : std::string();
    return proposedImageName(name, isoDate(services_.now(), true), plan.suffix, plan.extension);
}

void CardExportModel::save() {
    if (!opened_ || isSaving())
        return;
    // Planned here only for the panel's file type and name. `exportTo` plans again and does
    // nothing if the source was let go while the panel was open.
    const auto planned = plan(*opened_, choice_);
    if (!planned || !services_.dialogs)
        return;
    SavePanelRequest request;
    request.nameFilter = "*." + planned->extension;
    request.proposedName = defaultFileName(*planned);
    request.startFolder = downloadsFolder();
    request.title = localized("Save Card as Image");
    QPointer<CardExportModel> self(this);
    services_.dialogs->showSavePanel(request, [self](const std::optional<std::filesystem::path>& chosen) {
        if (self && chosen)
            self->exportTo(*chosen);
    });
}

void CardExportModel::exportTo(const std::filesystem::path& to) {
    if (!opened_ || isSaving())
        return;
    const auto planned = plan(*opened_, choice_);
    if (!planned)
        return;
    // The flag cannot be cleared, so one left set by an earlier save would stop this one at once.
    cancel_ = std::make_shared<CardReadCancel>();
    // Set before the thread starts: from here `isSaving` holds and bars a second save or a new
    // choice.
    progress_ = TransferStatus{0, planned->outputSize, std::nullopt};
    message_.reset();
    error_.reset();
    emit changed();

    const int64_t generation = ++saveGeneration_;
    QPointer<CardExportModel> self(this);
    auto report = std::make_shared<ProgressReport>([self, generation](const TransferStatus& status) {
        // A report that arrives after the save ended must be dropped: setting `progress_` again
        // would make the model count as saving with nothing left to clear it.
        if (self && self->saveGeneration_ == generation && self->progress_) {
            self->progress_ = status;
            emit self->changed();
        }
    });
    auto handler = report->progressHandler(cancel_);
    auto finish = [self, generation, to, outputSize = planned->outputSize](std::optional<std::string> failure,
                                                                           bool cancelled) {
        // `close` has moved the generation on, so a closed window gets neither a message nor a
        // revealed file.
        if (!self || self->saveGeneration_ != generation)
            return;
        self->progress_.reset();
        if (failure) {
            self->error_ = *failure;
        } else if (!cancelled) {
            // The image is sparse and may take less room than its nominal size, which is shown
            // only when the allocation cannot be read.
            const int64_t onDisk = allocatedBytes(to).value_or(outputSize);
            self->message_ = localized("Saved ") + to.filename().string() + " (" +
                             DiskKit::byteCountText(onDisk) + localized(" on disk).");
            if (self->services_.reveal)
                self->services_.reveal->revealFile(to);
        }
        emit self->changed();
    };
    // Wraps the copy on the worker: a standard exception that left the thread's function would end
    // the program, so it becomes a failure or a cancellation for `finish`.
    auto run = [finish](const std::function<void()>& work) {
        std::optional<std::string> failure;
        bool cancelled = false;
        try {
            work();
        } catch (const std::exception& error) {
            if (isCancellation(error))
                cancelled = true;
            else
                failure = error.what();
        }
        onMainThread([finish, failure, cancelled] { finish(failure, cancelled); });
    };

    const SavePlan savePlan = *planned;
    if (const auto* device = std::get_if<Opened::DeviceSource>(&opened_->source)) {
        std::thread([held = device->handle, savePlan, to, handler, run]() mutable {
            run([&] {
                // The card is let go before the save is told done (`run` tells it once this
                // returns or throws): whoever hears it may close the card and count on it free.
                struct LetGo {
                    decltype(held)& hold;
                    ~LetGo() { hold.reset(); }
                } letGo{held};
                // Declared after `letGo`, so it is destroyed first: the copied descriptor closes
                // before the hold on the card goes.
                auto blocks = held->blockDevice();
                CardImageReader::copy(*blocks, savePlan.regions, to, savePlan.base, savePlan.outputSize,
                                      handler, savePlan.header);
            });
        }).detach();
        return;
    }
    const auto& network = std::get<Opened::NetworkSource>(opened_->source);
    // Holding `staged` keeps the metadata file on disk until the copy ends, even if the model is
    // reset meanwhile.
    std::thread([staged = network.staged, read = services_.networkRead(network.disk),
                 stop = stop_.get_token(), savePlan, to, handler, run] {
        run([&] {
            const auto source = networkDiskSource(read, stop);
            // Only the regions are narrowed; `base` and the output size stay as planned, so what
            // is still copied keeps its place in the image.
            const auto narrowed = NetworkDiskReader::narrowToUsed(savePlan.regions, staged->path(), source);
            NetworkDiskReader::save(source, {narrowed, savePlan.base, savePlan.outputSize}, to, handler,
                                    savePlan.header);
        });
    }).detach();
}

void CardExportModel::requestCancel() {
    // Only raises the flag. `progress_` stays until the worker has stopped and `finish` clears it,
    // so no new save can start before then.
    cancel_->cancel();
}

void CardExportModel::reset() {
    // An open still under way is overtaken and its result dropped. A running save is left alone,
    // since its worker holds the source itself.
    ++openGeneration_;
    opening_ = false;
    opened_.reset(); // the device is let go; a staging file is removed with its last holder
    message_.reset();
    error_.reset();
    emit changed();
}

void CardExportModel::close() {
    if (isSaving()) {
        cancel_->cancel();
        // From here `finish` and late reports do nothing, so `progress_` has to be cleared by hand
        // or the model would go on counting as saving. `stop_` is not used: a stop request is
        // permanent and would reach later network reads too.
        ++saveGeneration_;
        progress_.reset();
    }
    reset();
}

} // namespace Orvane

// The own files page: a WHDLoad games collection with its Kickstarts and target partition, and a
// folder copied into a Transfer drawer.

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Orvane/core/buildscreen/BuildScreenContext.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/core/wizard/GuidedBuild.hpp"
#include "Orvane/core/wizard/GuidedPages.hpp"
#include "Orvane/views/buildscreen/ChoiceBox.hpp"
#include "Orvane/views/buildscreen/SectionRows.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"
#include "Orvane/views/wizard/WizardBlocks.hpp"
#include "Orvane/views/wizard/WizardPages.hpp"

namespace Orvane {

using namespace BuildKit;
namespace fs = std::filesystem;

namespace {

// Draws two panels over one view model. Picks and clears are written to the model through
// GuidedPages, and refresh() reads the model back into the rows and choice boxes. Both boxes
// report a row index that their handlers turn into a partition name through partitionNames_, so
// that list has to match the rows last shown.
class OwnFilesPage : public GuidedPage {
public:
    OwnFilesPage(GuidedBuild& guided, QWidget* parent) : GuidedPage(guided, parent) {
        setObjectName("page.transfer");
        addHeader(
            uiText("Your own files"),
            uiText("Optionally bring your own content: a WHDLoad games collection installed ready-to-play, "
                   "and/or a folder of files copied into a Transfer drawer. Leave blank to skip."));
        MainViewModel& model = vm();
        using Transfer = BuildConfiguration::Transfer;

        QVBoxLayout* games = nullptr;
        column()->addWidget(insetPanel(this, &games, "whdGamesPanel"));
        games->addWidget(panelTitle(uiText("WHDLoad games collection"), "whdGamesTitle"));
        // The row gets two callbacks: the first opens the folder chooser, the second clears the
        // setting by storing nullopt. Neither touches the row; its path is set in refresh().
        games_ = new FilePickerRow(
            context(), uiText("Games collection"), uiText("(none)"), uiText("Choose"),
            [this, &model] {
                pickFolder(
                    uiText("Select WHDLoad games folder"),
                    uiText("A folder of WHDLoad game archives (.lha) and/or extracted game drawers — for "
                           "example a Retroplay-style WHDLoad collection. Archives are extracted during "
                           "the build."),
                    model.sectionTransfer().whdGamesFolderURL, [&model](const fs::path& folder) {
                        GuidedPages::setField(model, &Transfer::whdGamesFolderURL, folder);
                    });
            },
            [&model] { GuidedPages::setField(model, &Transfer::whdGamesFolderURL, std::nullopt); }, this,
            "transfer.whdGamesFolderURL");
        games->addWidget(games_);
        // This setting is kept in the packages section, not with the transfer settings, and is
        // written through its own GuidedPages function instead of setField().
        kickstarts_ = new FilePickerRow(
            context(), uiText("WHDLoad Kickstarts"), uiText("(optional Kickstarts folder)"), uiText("Choose"),
            [this, &model] {
                pickFolder(
                    uiText("Select WHDLoad Kickstart ROMs folder"),
                    uiText("Many WHDLoad games need original Kickstart ROM files (kick34005.A500 etc.). "
                           "They are copied to DEVS:Kickstarts on the image."),
                    model.sectionPackages().whdloadKickstartsURL, [&model](const fs::path& folder) {
                        GuidedPages::setWHDLoadKickstartsFolder(model, folder);
                    });
            },
            [&model] { GuidedPages::setWHDLoadKickstartsFolder(model, std::nullopt); }, this,
            "packages.whdloadKickstartsURL");
        games->addWidget(kickstarts_);
        gamesTarget_ = new ChoiceBox(this, "transfer.whdGamesTargetPartitionName");
        // Row 0 is the Automatic entry and is stored as an empty name. The partitions follow it,
        // so row 2 means partitionNames_[1].
        connect(gamesTarget_, &ChoiceBox::picked, this, [this](int i) {
            GuidedPages::setGamesTargetPartition(vm(),
                                                 i <= 0 ? std::string() : partitionNames_[size_t(i - 1)]);
        });
        gamesTargetRow_ = labelledRow(uiText("Install games on"), 120, gamesTarget_, this, "gamesTargetRow");
        games->addWidget(gamesTargetRow_);
        gamesNote_ =
            noteLabel(uiText("WHDLoad and iGame are included automatically, and the iGame games list is "
                             "pre-built — your collection is playable on first boot."),
                      this);
        games->addWidget(gamesNote_);

        QVBoxLayout* transfer = nullptr;
        column()->addWidget(insetPanel(this, &transfer, "transferFolderPanel"));
        transfer->addWidget(panelTitle(uiText("Transfer drawer"), "transferFolderTitle"));
        transfer_ = new FilePickerRow(
            context(), uiText("Transfer folder"), uiText("(none)"), uiText("Choose"),
            [this, &model] {
                pickFolder(uiText("Select Transfer folder"),
                           uiText("This folder's contents are copied into the Transfer drawer of the chosen "
                                  "partition."),
                           model.sectionTransfer().transferFolderURL, [&model](const fs::path& folder) {
                               GuidedPages::setField(model, &Transfer::transferFolderURL, folder);
                           });
            },
            [&model] { GuidedPages::setField(model, &Transfer::transferFolderURL, std::nullopt); }, this,
            "transfer.transferFolderURL");
        transfer->addWidget(transfer_);
        transferTarget_ = new ChoiceBox(this, "transfer.transferTargetPartitionName");
        // There is no Automatic row here, so the row index is the list index: row 0 is
        // partitionNames_[0]. An index outside the list, such as -1, changes nothing.
        connect(transferTarget_, &ChoiceBox::picked, this, [this](int i) {
            if (i >= 0 && i < int(partitionNames_.size()))
                GuidedPages::setTransferTargetPartition(vm(), partitionNames_[size_t(i)]);
        });
        transferTargetRow_ =
            labelledRow(uiText("Copy into"), 120, transferTarget_, this, "transferTargetRow");
        transfer->addWidget(transferTargetRow_);

        addTip(uiText(
            "A WHDLoad collection is installed **ready to play** — extracted, indexed in iGame, "
            "launchable on first boot. The Transfer folder is simpler: its contents just land in a drawer "
            "to sort out on the Amiga. Use either or both; empty means a clean install."));
        // Comes after the widgets are made, because refresh() uses them without a null check.
        follow();
    }

    void refresh() override {
        MainViewModel& model = vm();
        const auto& transfer = model.sectionTransfer();
        const auto& partitions = model.sectionPartitions().amigaPartitions;
        games_->setPath(transfer.whdGamesFolderURL);
        const bool gamesSet = transfer.whdGamesFolderURL.has_value();
        // Without a games folder the rows that depend on it are hidden. This affects only the
        // display: the stored Kickstarts folder and target name stay in the model.
        setShown(kickstarts_, gamesSet);
        setShown(gamesNote_, gamesSet);
        const auto& kickstarts = model.sectionPackages().whdloadKickstartsURL;
        // Only the last part of the path is shown, so /roms/Kickstarts appears as Kickstarts. The
        // other two pickers get the stored value as it is.
        kickstarts_->setPath(kickstarts ? std::optional<QString>(pathText(kickstarts->filename()))
                                        : std::optional<QString>());
        // Names and visible entries are filled in the same loop, so entry i belongs to
        // partitionNames_[i]. The names are kept apart because the entry text comes from
        // partitionTargetEntry(), while the model is matched by the bare name.
        partitionNames_.clear();
        QStringList entries;
        for (const auto& partition : partitions) {
            partitionNames_.push_back(partition.name);
            entries << QString::fromStdString(GuidedPages::partitionTargetEntry(partition));
        }
        // Gives the position of the first partition with this name, or -1 when none has it, for
        // instance after the partition was renamed or removed.
        const auto indexOf = [&](const std::string& name) {
            for (size_t i = 0; i < partitionNames_.size(); ++i)
                if (partitionNames_[i] == name)
                    return int(i);
            return -1;
        };
        setShown(gamesTargetRow_, gamesSet && !partitions.empty());
        // An empty name means Automatic and is not searched for. With partitions DH0 and DH1, a
        // stored DH1 is found at 1 and selects row 2, after the Automatic row; an empty name
        // selects row 0; a name that no longer exists gives -1, so the box does not claim
        // Automatic for it.
        const int games =
            transfer.whdGamesTargetPartitionName.empty() ? 0 : indexOf(transfer.whdGamesTargetPartitionName);
        gamesTarget_->setChoices(QStringList{uiText("Automatic (first data partition)")} + entries,
                                 games < 0 ? -1
                                           : (transfer.whdGamesTargetPartitionName.empty() ? 0 : games + 1));
        transfer_->setPath(transfer.transferFolderURL);
        setShown(transferTargetRow_, transfer.transferFolderURL.has_value() && !partitions.empty());
        // No shift by one here, as the rows are just the partitions.
        transferTarget_->setChoices(entries, indexOf(transfer.transferTargetPartitionName));
    }

private:
    QLabel* panelTitle(const QString& text, const char* objectName) {
        auto* title = new QLabel(text, this);
        title->setObjectName(objectName);
        QFont font = scaledFont(title->font(), 0.95);
        font.setWeight(QFont::DemiBold);
        title->setFont(font);
        return title;
    }

    // Shared by the three pickers. The folder goes to store only if acceptsPick() agrees;
    // otherwise nothing is stored. store is captured by value, so the callback does not depend on
    // pickFolder() still running when it is called.
    void pickFolder(const QString& title, const QString& message, const FileURL& current,
                    std::function<void(const fs::path&)> store) {
        MainViewModel& model = vm();
        chooseFolder(context(), this, title, message, current, [&model, store](const fs::path& folder) {
            if (GuidedPages::acceptsPick(model, folder, true))
                store(folder);
        });
    }

    FilePickerRow* games_;
    FilePickerRow* kickstarts_;
    ChoiceBox* gamesTarget_;
    QWidget* gamesTargetRow_;
    QLabel* gamesNote_;
    FilePickerRow* transfer_;
    ChoiceBox* transferTarget_;
    QWidget* transferTargetRow_;
    // Partition names in the order of the rows set by the latest refresh(), without the Automatic
    // row. Both picked handlers index into it.
    std::vector<std::string> partitionNames_;
};

} // namespace

// The class is local to this file, so the page is made through this function. The parent owns the
// result; with a null parent the caller does.
QWidget* makeOwnFilesPage(GuidedBuild& guided, QWidget* parent) {
    return new OwnFilesPage(guided, parent);
}

} // namespace Orvane

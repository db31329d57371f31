/*
 * Shows the two cards that set the transfer folder and the games collection of a build. The
 * constructor builds the widgets once and connects them; what the user picks or types goes through
 * editTransfer() into the configuration held by the view model. refresh() carries the state the
 * other way, from the view model into the widgets, and decides which parts are visible. The
 * section keeps no list of partitions, so the order of the target entries must be the same in
 * refresh() and in the handlers, which share only an index.
 */
#include "Orvane/views/buildscreen/TransferFolderSection.hpp"

#include <QLineEdit>
#include <QVBoxLayout>

#include "Orvane/core/buildscreen/BuildScreenContext.hpp"
#include "Orvane/core/buildscreen/TransferTargets.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/views/buildscreen/ChoiceBox.hpp"
#include "Orvane/views/buildscreen/SectionComponents.hpp"
#include "Orvane/views/buildscreen/SectionRows.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"

namespace Orvane {

using namespace BuildKit;
namespace fs = std::filesystem;

namespace {

// Runs the change on the transfer part of the configuration only. The callers' lambdas capture
// locals by reference, so this relies on editConfiguration() running the edit before it returns.
template <class Edit> void editTransfer(MainViewModel& vm, Edit change) {
    vm.editConfiguration([&](BuildConfiguration& c) { change(c.transfer); });
}

// Fills a picker and selects the entry whose partitionName equals current. The position in the
// list is the index the picked handlers work with, so no entry may be skipped here. Without a
// match selected stays -1; if a name occurs twice, the last one wins.
void showTargets(ChoiceBox* picker, const std::vector<TransferTargets::Entry>& entries,
                 const std::string& current) {
    QStringList titles;
    int selected = -1;
    for (size_t i = 0; i < entries.size(); ++i) {
        titles << shownText(entries[i].title);
        if (entries[i].partitionName == current)
            selected = int(i);
    }
    picker->setChoices(titles, selected);
}

} // namespace

TransferFolderSection::TransferFolderSection(BuildScreenContext& context, QWidget* parent)
    : SectionView(context, parent) {
    setObjectName("transferFolderSection");
    auto* layout = column(this, 12);

    auto* transfer = new QWidget;
    auto* transferColumn = column(transfer, 8);
    transferColumn->addWidget(cardTitle(uiText("Transfer Folder"), transfer));
    transferBlankNote_ = captionLabel(uiText("Transfer-folder import is skipped in blank-image mode."),
                                      transfer, "transferBlankNote");
    transferColumn->addWidget(transferBlankNote_);
    transferRows_ = new QWidget(transfer);
    auto* transferRowsColumn = column(transferRows_, 8);
    transferFolder_ = new FilePickerRow(
        context, uiText("Transfer folder"), uiText("(none)"), uiText("Choose"),
        [this] {
            // The constructor's parameter hides the method context(), hence this->. Nothing is
            // stored until chooseFolder() calls back with a folder.
            chooseFolder(this->context(), this, uiText("Select Transfer folder"),
                         uiText("This folder will be copied into the selected partition's Transfer drawer."),
                         vm().sectionTransfer().transferFolderURL, [this](const fs::path& folder) {
                             editTransfer(vm(), [&](auto& t) { t.transferFolderURL = folder; });
                         });
        },
        [this] { editTransfer(vm(), [](auto& t) { t.transferFolderURL.reset(); }); }, transferRows_,
        "transferFolderRow");
    transferRowsColumn->addWidget(transferFolder_);
    transferTarget_ = new ChoiceBox(nullptr, "transferTargetPicker");
    connect(transferTarget_, &ChoiceBox::picked, this, [this](int index) {
        const auto entries = TransferTargets::transferTargetEntries(vm().sectionPartitions().amigaPartitions);
        // The list is computed afresh and may be shorter than the one shown, so the index is
        // checked first; -1 is refused too. The cast to int keeps that comparison signed.
        if (index >= 0 && index < int(entries.size()))
            editTransfer(
                vm(), [&](auto& t) { t.transferTargetPartitionName = entries[size_t(index)].partitionName; });
    });
    transferRowsColumn->addWidget(
        labelledRow(uiText("Transfer target"), 120, transferTarget_, transferRows_, "transferTargetRow"));
    transferColumn->addWidget(transferRows_);
    transferCard_ = sectionPanel(transfer, this);
    layout->addWidget(transferCard_);

    auto* games = new QWidget;
    auto* gamesColumn = column(games, 8);
    gamesColumn->addWidget(cardTitle(uiText("WHDLoad Games"), games));
    gamesBlankNote_ =
        captionLabel(uiText("WHDLoad games import is skipped in blank-image mode."), games, "gamesBlankNote");
    gamesColumn->addWidget(gamesBlankNote_);
    gamesRows_ = new QWidget(games);
    auto* gamesRowsColumn = column(gamesRows_, 8);
    gamesFolder_ = new FilePickerRow(
        context, uiText("Games collection"), uiText("(none)"), uiText("Choose"),
        [this] {
            chooseFolder(this->context(), this, uiText("Select WHDLoad games folder"),
                         shownText(TransferTargets::gamesFolderPanelMessage()),
                         vm().sectionTransfer().whdGamesFolderURL, [this](const fs::path& folder) {
                             editTransfer(vm(), [&](auto& t) { t.whdGamesFolderURL = folder; });
                         });
        },
        [this] { editTransfer(vm(), [](auto& t) { t.whdGamesFolderURL.reset(); }); }, gamesRows_,
        "gamesFolderRow");
    gamesRowsColumn->addWidget(gamesFolder_);
    // A container of its own, so that refresh() can hide target, drawer name and hint together
    // until a games folder is set.
    gamesDetails_ = new QWidget(gamesRows_);
    gamesDetails_->setObjectName("gamesDetails");
    auto* details = column(gamesDetails_, 8);
    gamesTarget_ = new ChoiceBox(nullptr, "gamesTargetPicker");
    connect(gamesTarget_, &ChoiceBox::picked, this, [this](int index) {
        // Must be the same entries function that refresh() uses for this picker; an index into
        // another list could name the wrong partition.
        const auto entries = TransferTargets::gamesTargetEntries(vm().sectionPartitions().amigaPartitions);
        if (index >= 0 && index < int(entries.size()))
            editTransfer(
                vm(), [&](auto& t) { t.whdGamesTargetPartitionName = entries[size_t(index)].partitionName; });
    });
    details->addWidget(
        labelledRow(uiText("Games target"), 120, gamesTarget_, gamesDetails_, "gamesTargetRow"));
    drawerName_ = new QLineEdit;
    drawerName_->setObjectName("drawerName");
    drawerName_->setMaximumWidth(220);
    drawerName_->setPlaceholderText("WHDGames");
    // textEdited comes only from the user's editing, not from setText(), so refresh() can fill the
    // field without writing back. An emptied field is stored as an empty string; the placeholder
    // is only shown.
    connect(drawerName_, &QLineEdit::textEdited, this, [this](const QString& text) {
        editTransfer(vm(), [&](auto& t) { t.whdGamesDrawerName = text.toStdString(); });
    });
    details->addWidget(labelledRow(uiText("Drawer name"), 120, drawerName_, gamesDetails_, "drawerNameRow"));
    details->addWidget(captionLabel(
        uiText(
            "WHDLoad and iGame are installed automatically; the games index is pregenerated at build time, "
            "so "
            "the games appear in iGame right away. Add a WHDLoad kickstarts folder so games that need kick "
            "1.3/3.1 images can run."),
        gamesDetails_, "gamesHint"));
    gamesRowsColumn->addWidget(gamesDetails_);
    gamesColumn->addWidget(gamesRows_);
    gamesCard_ = sectionPanel(games, this);
    layout->addWidget(gamesCard_);
    // Kept last, because refresh() uses the widget members and they have no value until the code
    // above has set them.
    follow();
}

void TransferFolderSection::refresh() {
    const bool advanced = context().uiMode() == UIMode::advanced;
    setShown(transferCard_, advanced);
    setShown(gamesCard_, advanced);
    if (!advanced)
        return;
    const bool blank = vm().buildMode() == BuildMode::buildBlank;
    setShown(transferBlankNote_, blank);
    setShown(transferRows_, !blank);
    setShown(gamesBlankNote_, blank);
    setShown(gamesRows_, !blank);
    // Hidden rows are not updated; they keep their old contents until a refresh finds another
    // build mode.
    if (blank)
        return;
    const auto& transfer = vm().sectionTransfer();
    const auto& partitions = vm().sectionPartitions().amigaPartitions;
    const bool pickersEnabled = !partitions.empty() && !context().isBusy();
    transferFolder_->setPath(transfer.transferFolderURL);
    showTargets(transferTarget_, TransferTargets::transferTargetEntries(partitions),
                transfer.transferTargetPartitionName);
    transferTarget_->setEnabled(pickersEnabled);
    gamesFolder_->setPath(transfer.whdGamesFolderURL);
    setShown(gamesDetails_, transfer.whdGamesFolderURL.has_value());
    showTargets(gamesTarget_, TransferTargets::gamesTargetEntries(partitions),
                transfer.whdGamesTargetPartitionName);
    gamesTarget_->setEnabled(pickersEnabled);
    const QString drawer = QString::fromStdString(transfer.whdGamesDrawerName);
    // setText() moves the cursor to the end, so it is called only on a difference; otherwise a
    // refresh during typing in the middle of the name would make the cursor jump.
    if (drawerName_->text() != drawer)
        drawerName_->setText(drawer);
}

} // namespace Orvane

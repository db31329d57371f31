/*
 * Shows the software choice in one of two panels, simple or advanced, by the UI mode. In advanced
 * mode refresh() works in stages, each skipped when its inputs are unchanged:
 * updateShownPackages() works out the list, rebuildGroups() makes the widgets when the visible
 * text differs, and refreshSelection() sets ticks, counts, dock items and key rows through
 * refreshGroup(). Clicks write to the view model and come back through afterBoxEdit().
 * PackageKeyRow is a small section of its own, placed under a group that has a key file, folder or
 * code to ask for.
 */
#include "Orvane/views/buildscreen/SoftwareSelectionSection.hpp"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "Orvane/core/buildscreen/BuildScreenContext.hpp"
#include "Orvane/core/buildscreen/SoftwareSelection.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/views/buildscreen/DisclosureGroup.hpp"
#include "Orvane/views/buildscreen/SectionComponents.hpp"
#include "Orvane/views/buildscreen/SectionRows.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"
#include "Orvane/views/buildscreen/WiFiRows.hpp"

namespace Orvane {

using namespace BuildKit;
namespace SoftwareRules = SoftwareSelection;
namespace fs = std::filesystem;

namespace {

// The names are compared exactly, so a renamed group loses its key row without any error. The
// result only decides which row is made for a group; refreshGroup() decides whether it is visible.
std::optional<PackageKeyRow::Kind> keyRowKind(const std::string& groupName) {
    using Kind = PackageKeyRow::Kind;
    if (groupName == "System")
        return Kind::whdloadKickstarts;
    if (groupName == "Internet")
        return Kind::ibrowseKey;
    if (groupName == "Utilities")
        return Kind::govdKey;
    if (groupName == "Multimedia")
        return Kind::imp3Registration;
    return std::nullopt;
}

QPushButton* smallButton(const QString& text, QWidget* parent, const char* name) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFont(scaledFont(button->font(), 0.85));
    return button;
}

// An unset URL stays nullopt instead of becoming an empty string, so callers can tell "no file"
// from a name and put their own text in its place. A path such as /keys/my.key gives my.key.
std::optional<QString> fileNameOf(const FileURL& url) {
    if (!url)
        return std::nullopt;
    return pathText(url->filename());
}

} // namespace

// ---- key-file rows ----

PackageKeyRow::PackageKeyRow(BuildScreenContext& context, Kind kind, QWidget* parent)
    : SectionView(context, parent), kind_(kind) {
    auto* layout = column(this, 0);
    // Shared by the rows that pick a file through chooseURL(). The click handlers capture it by
    // value, because it is a local of the constructor and they run long after that has returned.
    // Inside it, this->context() is needed, as plain context is the constructor's parameter.
    const auto panel = [this](const QString& title, const QString& message, const FileURL& current,
                              std::function<void(const fs::path&)> store) {
        chooseURL(this->context(), this, title, message, current, {}, std::move(store));
    };
    switch (kind) {
    case Kind::whdloadKickstarts:
        setObjectName("whdloadKickstartsRow");
        // This row leaves the whole choice to the view model, so it needs no panel; only clearing
        // is done here, by resetting the URL in the configuration.
        picker_ = new FilePickerRow(
            context, uiText("WHDLoad Kickstarts"), uiText("(optional WHDLoad kickstart ROMs folder)"),
            uiText("Choose"), [this] { vm().chooseWHDLoadKickstartsFolder(); },
            [this] {
                vm().editConfiguration(
                    [](BuildConfiguration& c) { c.packages.whdloadKickstartsURL.reset(); });
            },
            this, "keyPicker");
        break;
    case Kind::ibrowseKey:
        setObjectName("ibrowseKeyRow");
        picker_ = new FilePickerRow(
            context, uiText("IBrowse Key"), uiText("(optional IBrowse .key file)"), uiText("Choose"),
            [this, panel] {
                panel(uiText("Select IBrowse Key File"),
                      uiText("Optional: your IBrowse registration key file."),
                      vm().sectionPackages().ibrowseKeyFileURL,
                      [this](const fs::path& file) { vm().setIBrowseKeyFile(file); });
            },
            [this] { vm().setIBrowseKeyFile(std::nullopt); }, this, "keyPicker");
        break;
    case Kind::govdKey:
        setObjectName("govdKeyRow");
        picker_ = new FilePickerRow(
            context, uiText("GoVD Key"), uiText("(optional GoVD registration key)"), uiText("Choose"),
            [this, panel] {
                panel(uiText("Select GoVD Registration Key"),
                      uiText("Optional: your GoVD registration key file."),
                      vm().sectionPackages().govdKeyFileURL,
                      [this](const fs::path& file) { vm().setGoVDKeyFile(file); });
            },
            [this] { vm().setGoVDKeyFile(std::nullopt); }, this, "keyPicker");
        break;
    case Kind::imp3Registration: {
        setObjectName("imp3Row");
        auto* row = new QWidget(this);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(8);
        rowLayout->addWidget(captionLabel(uiText("IMP3 Reg"), row));
        imp3Code_ = new QLineEdit(row);
        imp3Code_->setObjectName("imp3Code");
        imp3Code_->setPlaceholderText(uiText("code (optional)"));
        imp3Code_->setMaximumWidth(200);
        // textEdited is emitted for the user's typing but not for setText(), so refresh() can fill
        // the field without writing the code back. The inner lambda holds text by reference, which
        // requires editConfiguration() to run it before returning.
        connect(imp3Code_, &QLineEdit::textEdited, this, [this](const QString& text) {
            vm().editConfiguration(
                [&text](BuildConfiguration& c) { c.packages.imp3RegCode = text.toStdString(); });
        });
        rowLayout->addWidget(imp3Code_);
        // Made without text: refresh() puts the chosen file's name on it, or an invitation to
        // choose one.
        imp3File_ = smallButton({}, row, "imp3File");
        connect(imp3File_, &QPushButton::clicked, this, [this, panel] {
            panel(uiText("Select IMP3 Registration File"),
                  uiText("Optional: your imp3.reg registration file."), vm().sectionPackages().imp3RegFileURL,
                  [this](const fs::path& file) {
                      vm().editConfiguration(
                          [&file](BuildConfiguration& c) { c.packages.imp3RegFileURL = file; });
                  });
        });
        rowLayout->addWidget(imp3File_);
        imp3Clear_ = smallButton(uiText("Clear"), row, "imp3Clear");
        connect(imp3Clear_, &QPushButton::clicked, this, [this] {
            vm().editConfiguration([](BuildConfiguration& c) { c.packages.imp3RegFileURL.reset(); });
        });
        rowLayout->addWidget(imp3Clear_);
        rowLayout->addStretch(1);
        layout->addWidget(row);
        break;
    }
    }
    // The IMP3 row has added its own widgets and leaves picker_ null.
    if (picker_)
        layout->addWidget(picker_);
    // Has to follow the switch, since refresh() uses the widgets that the case for kind_ has just
    // made.
    follow();
}

void PackageKeyRow::refresh() {
    const auto& packages = vm().sectionPackages();
    // Each case touches just the widgets the constructor made for the same kind. The three picker
    // kinds break out to the shared line at the end, while IMP3 returns early because its picker_
    // is null.
    switch (kind_) {
    case Kind::whdloadKickstarts:
        picker_->setPath(packages.whdloadKickstartsURL);
        break;
    case Kind::ibrowseKey:
        // The two key rows show the bare file name, whereas the Kickstarts row above is given the
        // URL itself.
        picker_->setPath(fileNameOf(packages.ibrowseKeyFileURL));
        break;
    case Kind::govdKey:
        picker_->setPath(fileNameOf(packages.govdKeyFileURL));
        break;
    case Kind::imp3Registration: {
        const QString code = QString::fromStdString(packages.imp3RegCode);
        // setText() moves the cursor to the end of the field. Without the comparison, a refresh
        // caused by typing in the middle of the code would throw the cursor there after each
        // character.
        if (imp3Code_->text() != code)
            imp3Code_->setText(code);
        // A chosen registration file takes the place of the code: the field is locked while one is
        // set, though the code stays stored and can be edited again after Clear.
        imp3Code_->setEnabled(!context().isBusy() && !packages.imp3RegFileURL);
        const QString file = fileNameOf(packages.imp3RegFileURL).value_or(uiText("or choose file"));
        if (imp3File_->text() != file)
            imp3File_->setText(file);
        setShown(imp3Clear_, packages.imp3RegFileURL.has_value());
        return;
    }
    }
    // Reached by the three picker kinds only. While the build uses the user's own files, these
    // rows are disabled but keep showing their paths.
    picker_->setRowEnabled(!vm().sectionMedia().useUserFiles);
}

// ---- the section ----

SoftwareSelectionSection::SoftwareSelectionSection(BuildScreenContext& context, QWidget* parent)
    : SectionView(context, parent) {
    setObjectName("softwareSelectionSection");
    auto* layout = column(this, 0);

    auto* simple = new QWidget;
    auto* simpleColumn = column(simple, 8);
    simpleColumn->addWidget(new CommunityToolsToggle(context, simple));
    simpleWiFi_ = new QWidget(simple);
    auto* wifiColumn = column(simpleWiFi_, 8);
    auto* divider = new QFrame(simpleWiFi_);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    wifiColumn->addWidget(divider);
    wifiColumn->addWidget(new WiFiRows(context, simpleWiFi_));
    simpleColumn->addWidget(simpleWiFi_);
    simplePanel_ = sectionPanel(simple, this);
    simplePanel_->setObjectName("simpleSoftwarePanel");
    layout->addWidget(simplePanel_);

    auto* advanced = new QWidget;
    auto* list = column(advanced, 8);
    list->addWidget(cardTitle(uiText("Optional Software"), advanced));
    picasso96Note_ = captionLabel(
        uiText("RTG active with no iComp P96 archive — Picasso96 (Shareware) will be auto-downloaded."),
        advanced, "picasso96Note");
    picasso96Note_->setForegroundRole(QPalette::WindowText);
    setTextColour(picasso96Note_, warningColour());
    list->addWidget(picasso96Note_);
    selectAllRow_ = new QWidget(advanced);
    selectAllRow_->setObjectName("selectAllRow");
    auto* selectAllLayout = new QHBoxLayout(selectAllRow_);
    selectAllLayout->setContentsMargins(0, 0, 0, 0);
    selectAllLayout->setSpacing(12);
    selectAll_ = new QCheckBox(uiText("Select all"), selectAllRow_);
    selectAll_->setObjectName("selectAll");
    // clicked, unlike toggled, is not emitted by setChecked(), so a refresh that ticks the box
    // does not select every package. The visible ids are worked out at the moment of the click
    // rather than taken from shown_, so the edit applies to what the view model offers now.
    connect(selectAll_, &QCheckBox::clicked, this, [this](bool on) {
        const auto shown = SoftwareRules::shownGroups(
            vm().packageGroups(), SoftwareRules::excludedPackageIDsForHardware(vm().sectionHardware()));
        SoftwareRules::setAllPackagesSelected(vm(), SoftwareRules::visibleIDs(shown), on);
        afterBoxEdit();
    });
    selectAllLayout->addWidget(selectAll_);
    selectAllLayout->addStretch(1);
    selectedCount_ = captionLabel({}, selectAllRow_, "selectedCount", 0.75);
    selectedCount_->setWordWrap(false);
    selectAllLayout->addWidget(selectedCount_);
    list->addWidget(selectAllRow_);
    groupsHolder_ = new QWidget(advanced);
    groupsHolder_->setObjectName("packageGroups");
    groupsLayout_ = column(groupsHolder_, 8);
    list->addWidget(groupsHolder_);
    // Shares the panel with the "Select all" row and the groups; refresh() shows either this note
    // or those two, depending on whether a group is left to show.
    emptyNote_ =
        captionLabel(uiText("No packages available for current network stack."), advanced, "noPackagesNote");
    list->addWidget(emptyNote_);
    download_ = new QWidget(advanced);
    download_->setObjectName("aminetDownloadStatus");
    auto* downloadRow = new QHBoxLayout(download_);
    downloadRow->setContentsMargins(0, 0, 0, 0);
    downloadRow->setSpacing(8);
    auto* bar = busySpinner(download_, 60, 9);
    downloadRow->addWidget(bar);
    downloadText_ = captionLabel({}, download_, "aminetDownloadText");
    downloadRow->addWidget(downloadText_, 1);
    list->addWidget(download_);
    advancedPanel_ = sectionPanel(advanced, this);
    advancedPanel_->setObjectName("advancedSoftwarePanel");
    layout->addWidget(advancedPanel_);
    follow();
}

void SoftwareSelectionSection::refresh() {
    const bool advanced = context().uiMode() == UIMode::advanced;
    setShown(simplePanel_, !advanced);
    setShown(advancedPanel_, advanced);
    // Simple mode stops here, so the advanced widgets may fall behind while they are hidden. They
    // catch up on the first refresh in advanced mode, because the stages below compare against
    // what was last shown and not against the previous refresh.
    if (!advanced) {
        setShown(simpleWiFi_, vm().targetPlatform() == TargetPlatform::pistorm);
        return;
    }
    MainViewModel& m = vm();
    const auto& packages = m.sectionPackages();
    setShown(picasso96Note_, m.packageResolver().willAutoIncludeAminetPicasso96Shareware());

    // Must run before shown_ is dereferenced: the first call finds it empty and fills it. The
    // reference taken next points into shown_ and holds until updateShownPackages() replaces the
    // value.
    const bool reworked = updateShownPackages();
    const auto& shown = shown_->groups;
    const bool any = !shown.empty();
    setShown(selectAllRow_, any);
    setShown(groupsHolder_, any);
    setShown(emptyNote_, !any);
    if (reworked) {
        // The selection may be unchanged while the packages around it are not, which would leave
        // the counts and any new boxes unset. Dropping the record forces refreshSelection() below.
        shownSelection_.reset();
        const auto uncovered = m.packagesWithoutInstallRows();
        const auto unreachable = SoftwareRules::packagesWithoutAddress(m);
        // Holds everything a rebuild would draw differently: group names and order, and for each
        // package its id, name, description and the marks for missing install rows or a missing
        // address. A package "a" named "A" with description "x" and no install rows gives a, A, x
        // and ! joined by the unit separator \x1f. Inputs can change without changing this, and
        // then the widgets, with their expanded state, stay.
        std::vector<std::pair<std::string, std::vector<std::string>>> signature;
        for (const auto& [name, list] : shown) {
            std::vector<std::string> entries;
            entries.reserve(list.size());
            for (const auto& package : list)
                entries.push_back(package.id + '\x1f' + package.name + '\x1f' + package.description +
                                  (uncovered.count(package.id) ? "\x1f!" : "") +
                                  (unreachable.count(package.id) ? "\x1f@" : ""));
            signature.emplace_back(name, std::move(entries));
        }
        if (signature != shownSignature_) {
            shownSignature_ = std::move(signature);
            rebuildGroups(shown);
        }
    }
    // Runs after a possible rebuild, as refreshSelection() writes to the boxes in blocks_.
    if (!selectionAsShown(packages))
        refreshSelection(packages);

    // Both are required: a status left over after the download has ended does not keep the row on
    // screen, and a download without a status yet has nothing to show.
    const bool downloading = m.isDownloadingAminet() && m.aminetDownloadStatus().has_value();
    setShown(download_, downloading);
    setLabelText(downloadText_, shownText(m.aminetDownloadStatus().value_or("")));
}

// Compares the inputs first, since they are what decides whether the costly list has to be made.
// On a change the groups come from the hidden ids and the visible ids from the groups, so the
// three parts are worked out in this order and moved into shown_ only at the end.
bool SoftwareSelectionSection::updateShownPackages() {
    auto inputs = SoftwareRules::shownPackagesInputs(vm());
    if (shown_ && shown_->inputs == inputs)
        return false;
    auto groups = SoftwareRules::shownGroups(vm().packageGroups(), inputs.hidden);
    auto visible = SoftwareRules::visibleIDs(groups);
    shown_ = ShownPackages{std::move(inputs), std::move(groups), std::move(visible)};
    return true;
}

// False while nothing is recorded, which is how refresh() and afterBoxEdit() force an update. For
// the Picasso96 archive only its presence counts, because that is all refreshSelection() uses;
// swapping one archive for another changes nothing here.
bool SoftwareSelectionSection::selectionAsShown(const BuildConfiguration::Packages& packages) const {
    return shownSelection_ && shownSelection_->selected == packages.selectedPackageIDs &&
           shownSelection_->dockExcluded == packages.dockExcludedPackageIDs &&
           shownSelection_->ownPicasso96Archive == packages.p96IcompArchiveURL.has_value();
}

void SoftwareSelectionSection::refreshSelection(const BuildConfiguration::Packages& packages) {
    // Requires shown_ to be filled, which refresh() ensures by calling updateShownPackages()
    // first.
    const auto& visible = shown_->visible;
    setChecked(selectAll_, SoftwareRules::allPackagesSelected(visible, packages.selectedPackageIDs,
                                                              packages.p96IcompArchiveURL.has_value()));
    setLabelText(selectedCount_,
                 shownText(SoftwareRules::selectedCountText(visible, packages.selectedPackageIDs)));
    const auto dockCandidates = vm().dockCandidatePackageIDs();
    // Blocks and groups are paired by index. This holds because rebuildGroups() adds one block per
    // group in list order, and a change in the group names or their order alters the signature and
    // so causes a rebuild.
    for (size_t i = 0; i < blocks_.size(); ++i)
        refreshGroup(blocks_[i], shown_->groups[i].second, dockCandidates);
    // Recorded after the widgets are set, from the same values they were set from.
    shownSelection_ = ShownSelection{packages.selectedPackageIDs, packages.dockExcludedPackageIDs,
                                     packages.p96IcompArchiveURL.has_value()};
}

void SoftwareSelectionSection::afterBoxEdit() {
    // If the view model leaves the selection as it was, the stored copy still matches it, and
    // without this reset the clicked box would keep the state the click gave it. With the record
    // gone, the refresh sets it back.
    shownSelection_.reset();
    refreshAfterEdit();
}

void SoftwareSelectionSection::rebuildGroups(
    const std::vector<std::pair<std::string, std::vector<PackageInstall>>>& shown) {
    // Deleted later, as the click that asked for the rebuild may come from one of their boxes;
    // off the screen and out of the layout now.
    for (auto& block : blocks_) {
        // Kept by name, outside the blocks, so a group that disappears with one set of packages
        // and returns with another opens as the user left it.
        expanded_[block.name] = block.group->isExpanded();
        for (QWidget* old : {static_cast<QWidget*>(block.keyRow), static_cast<QWidget*>(block.group)})
            if (old) {
                old->hide();
                old->setParent(nullptr);
                old->deleteLater();
            }
    }
    blocks_.clear();
    // takeAt() hands over the layout item, which must be deleted here; deleting it does not delete
    // the widget it stood for.
    while (QLayoutItem* item = groupsLayout_->takeAt(0))
        delete item;
    // A package whose archive only rows of the package list install, and the list has none: the
    // build would download it and install nothing.
    const auto uncovered = vm().packagesWithoutInstallRows();
    // A package no shipped address can fetch: the build would leave it out.
    const auto unreachable = SoftwareRules::packagesWithoutAddress(vm());
    const QString unreachableNote =
        uiText("No download address for this package ships with Orvane, and the assets folder does not "
               "hold its archive: a build leaves it out.");
    // The label and tooltip of a package's box: what stops it comes under its name, so a column
    // of a narrow window shows all of both.
    const auto boxText = [&](const auto& package) {
        // Tested before missing install rows, so a package with both problems is described by the
        // missing address.
        if (unreachable.count(package.id))
            return std::pair{uiText("%1\n(no download address)").arg(shownText(package.name)),
                             shownText(package.description) + "\n\n" + unreachableNote};
        return std::pair{shownText(package.name), shownText(package.description)};
    };
    const QString uncoveredNote =
        uiText("ListofPackagestoInstall.CSV has no rows for this package: a build installs nothing of it. "
               "Put your own ListofPackagestoInstall.CSV with rows for it into %1.")
            .arg(QString::fromStdString(MainViewModel::inputFilesFolder().string()));
    // The order of this list becomes the order of blocks_ and of the groups on screen. Each block
    // starts with an empty grid record, no dock boxes and no count text; ticks, counts and
    // visibility are set afterwards by refreshGroup().
    for (const auto& [name, packages] : shown) {
        GroupBlock block;
        block.name = name;
        auto* header = new QWidget;
        auto* headerRow = new QHBoxLayout(header);
        headerRow->setContentsMargins(0, 0, 0, 0);
        headerRow->setSpacing(6);
        auto* title = new QLabel(shownText(name), header);
        title->setTextFormat(Qt::PlainText);
        QFont medium = title->font();
        medium.setWeight(QFont::Medium);
        title->setFont(medium);
        headerRow->addWidget(title);
        block.count = captionLabel({}, header, "groupCount", 0.75);
        block.count->setWordWrap(false);
        headerRow->addWidget(block.count);
        headerRow->addStretch(1);

        auto* content = new QWidget;
        auto* contentColumn = column(content, 4);
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(4);
        grid->setVerticalSpacing(4);
        constexpr int columns = 3;
        // The same columns in every group, however few packages it has.
        for (int c = 0; c < columns; ++c) {
            grid->setColumnStretch(c, 1);
            grid->setColumnMinimumWidth(c, 1); // an empty column keeps its share
        }
        // Counts the boxes placed, not the packages passed, so a skipped game leaves no hole. With
        // three columns the fifth box has cell 4 and goes to row 1, column 1.
        int cell = 0;
        for (const auto& package : packages) {
            if (SoftwareRules::isGame(package.id))
                continue;
            // Chooses which text the box gets, not whether it can be ticked. A package that has no
            // install rows but has an address gets "(no install rules)"; one lacking both is true
            // here, so that boxText() can show its missing address instead.
            const bool installable = !uncovered.count(package.id) || unreachable.count(package.id);
            const auto [text, tip] = boxText(package);
            auto* box = new QCheckBox(
                installable ? text : uiText("%1\n(no install rules)").arg(shownText(package.name)), content);
            box->setObjectName(shownText("package-" + package.id));
            box->setToolTip(installable ? tip : shownText(package.description) + "\n\n" + uncoveredNote);
            box->setMinimumWidth(180);
            // Copied, as the click handler outlives both the loop and the list, which
            // updateShownPackages() may replace.
            const std::string id = package.id;
            connect(box, &QCheckBox::clicked, this, [this, id](bool on) {
                SoftwareRules::setPackageSelected(vm(), id, on);
                afterBoxEdit();
            });
            grid->addWidget(box, cell / columns, cell % columns, Qt::AlignLeft);
            block.packages.push_back({package.id, box});
            ++cell;
        }
        contentColumn->addLayout(grid);

        // Only the frame and heading are made here. The dock boxes depend on the selection, which
        // changes without a rebuild, so refreshGroup() makes them.
        block.dock = new QWidget(content);
        block.dock->setObjectName("dockItems");
        auto* dockColumn = column(block.dock, 2);
        auto* dockHeading = captionLabel(uiText("WBDock items (from selected packages):"), block.dock);
        dockHeading->setContentsMargins(8, 4, 0, 0);
        dockColumn->addWidget(dockHeading);
        block.dockItems = new QVBoxLayout;
        block.dockItems->setContentsMargins(16, 0, 0, 0);
        block.dockItems->setSpacing(2);
        dockColumn->addLayout(block.dockItems);
        contentColumn->addWidget(block.dock);

        block.games = new QWidget(content);
        block.games->setObjectName("gameList");
        auto* gameColumn = column(block.games, 2);
        auto* gameHeading = captionLabel(uiText("Games (require ScummVM):"), block.games);
        gameHeading->setContentsMargins(8, 4, 0, 0);
        gameColumn->addWidget(gameHeading);
        // A second pass over the same packages for the games the grid left out. Their clicks go
        // through setGameSelected() rather than setPackageSelected(), and their text comes
        // straight from boxText(), without the note on install rows.
        for (const auto& package : packages) {
            if (!SoftwareRules::isGame(package.id))
                continue;
            const auto [text, tip] = boxText(package);
            auto* box = new QCheckBox(text, block.games);
            box->setObjectName(shownText("game-" + package.id));
            box->setToolTip(tip);
            box->setContentsMargins(16, 0, 0, 0);
            const std::string id = package.id;
            connect(box, &QCheckBox::clicked, this, [this, id](bool on) {
                SoftwareRules::setGameSelected(vm(), id, on);
                afterBoxEdit();
            });
            gameColumn->addWidget(box);
            block.gameBoxes.push_back({package.id, box});
        }
        contentColumn->addWidget(block.games);

        block.group = new DisclosureGroup(header, content, groupsHolder_);
        block.group->setObjectName(shownText("group-" + name));
        // For a name not seen before, operator[] adds false, so a new group starts collapsed.
        block.group->setExpanded(expanded_[name]);
        groupsLayout_->addWidget(block.group);
        // GroupBlock gives this pointer no default, and refreshGroup() and the next rebuild test
        // it for null.
        block.keyRow = nullptr;
        if (const auto kind = keyRowKind(name)) {
            block.keyRow = new PackageKeyRow(context(), *kind, groupsHolder_);
            groupsLayout_->addWidget(block.keyRow);
        }
        blocks_.push_back(std::move(block));
    }
}

void SoftwareSelectionSection::refreshGroup(GroupBlock& block, const std::vector<PackageInstall>& packages,
                                            const std::set<std::string>& dockCandidates) {
    const auto& selected = vm().sectionPackages().selectedPackageIDs;
    const auto [k, t] = SoftwareRules::groupCount(packages, selected);
    setLabelText(block.count, QString("%1/%2").arg(k).arg(t));
    // Also true for 0 of 0. block.complete is empty in a new block and so differs from either
    // value, which makes the first refresh set the colour.
    const bool complete = k == t;
    // A palette set again, even an equal one, reaches every child and repaints the label.
    if (block.complete != complete) {
        block.complete = complete;
        block.count->setForegroundRole(complete ? QPalette::WindowText : QPalette::PlaceholderText);
        if (complete)
            setTextColour(block.count, successColour());
    }
    for (const auto& [id, box] : block.packages)
        setChecked(box, selected.count(id) > 0);

    // The list depends on the group, the selection and the candidates. The user's exclusions are
    // not among the arguments: they alter the ticks further down, not which boxes exist.
    const auto dockItems = SoftwareRules::shownDockItems(block.name, selected, dockCandidates);
    setShown(block.dock, !dockItems.empty());
    if (dockItems != block.shownDockItems) {
        block.shownDockItems = dockItems;
        // Here the widget is deleted along with its layout item, since the item alone would leave
        // the old box as a child of block.dock.
        while (QLayoutItem* item = block.dockItems->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const auto& id : dockItems) {
            auto* box = new QCheckBox(shownText(SoftwareRules::dockItemLabel(id)), block.dock);
            box->setObjectName(shownText("dock-" + id));
            connect(box, &QCheckBox::clicked, this, [this, id](bool on) {
                SoftwareRules::setDocked(vm(), id, on);
                afterBoxEdit();
            });
            block.dockItems->addWidget(box);
        }
    }
    const auto& excluded = vm().sectionPackages().dockExcludedPackageIDs;
    // The boxes were added in the order of shownDockItems, so the layout position finds the id.
    // The sense is reversed: the configuration stores exclusions, so a tick means the id is absent
    // from that set.
    for (int i = 0; i < block.dockItems->count(); ++i)
        if (auto* box = qobject_cast<QCheckBox*>(block.dockItems->itemAt(i)->widget()))
            setChecked(box, excluded.count(block.shownDockItems[size_t(i)]) == 0);

    // The game boxes exist from the rebuild on, whatever is selected; only the list as a whole is
    // shown or hidden. Their ticks are set even while it is hidden, so they are right when it
    // appears.
    setShown(block.games, !block.gameBoxes.empty() && !SoftwareRules::shownGames(packages, selected).empty());
    for (const auto& [id, box] : block.gameBoxes)
        setChecked(box, selected.count(id) > 0);

    // The row was made for the group as a whole, and shows only while keyRow() gives its kind for
    // the current selection. Hiding it leaves the stored key file or code alone.
    if (block.keyRow)
        setShown(block.keyRow, SoftwareRules::keyRow(block.name, selected) == block.keyRow->kind());
}

} // namespace Orvane

/*
 * Shows where the AmigaOS media come from, in one of two layouts that share a panel: one for
 * builds from install media and one for blank images. refresh() picks the layout by build mode and
 * updates only that one. Choices go to the view model, and the widgets take their state from it
 * and from MediaSectionRules, which supplies the texts and visibility rules. Both layouts edit the
 * same ADF folder and install media, so a choice made in one is there in the other. The ADF table
 * is the costly part, so refreshContents() rebuilds it only when the list has changed.
 */
#include "Orvane/views/buildscreen/MediaInputSection.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "Orvane/core/buildscreen/BuildScreenContext.hpp"
#include "Orvane/core/buildscreen/MediaSectionRules.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/views/buildscreen/ChoiceBox.hpp"
#include "Orvane/views/buildscreen/DisclosureGroup.hpp"
#include "Orvane/views/buildscreen/SectionComponents.hpp"
#include "Orvane/views/buildscreen/SectionRows.hpp"
#include "Orvane/views/buildscreen/Symbols.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"
#include "fonts/FixedPitchFont.hpp"

namespace Orvane {

using namespace BuildKit;
using OrvaneCore::ADFInfo;
using OrvaneCore::ADFStatus;
namespace MediaRules = MediaSectionRules;
namespace fs = std::filesystem;

namespace {

// Wraps a widget so that it sits further right in a column. The holder takes over the child as its
// parent, so a child may be passed in without one and is deleted with the holder.
QWidget* indented(QWidget* child, int points, QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(points, 0, 0, 0);
    row->setSpacing(0);
    child->setParent(holder);
    row->addWidget(child, 1);
    return holder;
}

// Gives the picker's rows in a fixed order. The titles, the picked handler and
// refreshMediaLayout() each call this, so that an index means the same choice in all three places.
std::vector<InstallMediaVersionChoice> versionChoices() {
    std::vector<InstallMediaVersionChoice> choices;
    for (const auto& c : allCases<InstallMediaVersionChoice>())
        choices.push_back(c.value);
    return choices;
}

} // namespace

MediaInputSection::MediaInputSection(BuildScreenContext& context, QWidget* parent)
    : SectionView(context, parent) {
    setObjectName("mediaInputSection");
    auto* outer = column(this, 0);
    auto* panelContent = new QWidget;
    auto* stack = column(panelContent, 8);
    outer->addWidget(sectionPanel(panelContent, this));

    // ---- the media layout ----
    mediaLayout_ = new QWidget(panelContent);
    mediaLayout_->setObjectName("mediaLayout");
    auto* media = column(mediaLayout_, 8);
    auto* versionRow = new QWidget(mediaLayout_);
    auto* versionLayout = new QHBoxLayout(versionRow);
    versionLayout->setContentsMargins(0, 0, 0, 0);
    versionLayout->setSpacing(10);
    auto* versionLabel = new QLabel(uiText("AmigaOS version"), versionRow);
    versionLabel->setFixedWidth(120);
    versionLayout->addWidget(versionLabel);
    version_ = new ChoiceBox(versionRow, "osVersionPicker");
    QStringList versionTitles;
    for (const auto choice : versionChoices())
        versionTitles << shownText(title(choice));
    // No row is selected yet; refreshMediaLayout() selects the one that matches the model.
    version_->setChoices(versionTitles, -1);
    // Turns the picked row back into a choice through the same list that made the titles. An index
    // outside the list is ignored.
    connect(version_, &ChoiceBox::picked, this, [this](int index) {
        const auto choices = versionChoices();
        if (index >= 0 && index < int(choices.size()))
            vm().setInstallMediaVersionChoice(choices[size_t(index)]);
    });
    versionLayout->addWidget(version_);
    checkMedia_ = new QPushButton(uiText("Check Media"), versionRow);
    checkMedia_->setObjectName("checkMedia");
    connect(checkMedia_, &QPushButton::clicked, this, [this] { vm().refreshMediaStatus(); });
    versionLayout->addWidget(checkMedia_);
    versionLayout->addStretch(1);
    media->addWidget(versionRow);
    detection_ = captionLabel({}, mediaLayout_, "detectionCaption");
    media->addWidget(detection_);

    warnings_ = new QWidget(mediaLayout_);
    warnings_->setObjectName("scanWarnings");
    auto* warningColumn = column(warnings_, 4);
    warningLines_ = captionLabel({}, warnings_, "scanWarningLines");
    warningLines_->setForegroundRole(QPalette::WindowText);
    setTextColour(warningLines_, warningColour());
    warningColumn->addWidget(warningLines_);
    useSuggestion_ = new QPushButton(warnings_);
    useSuggestion_->setObjectName("useSuggestedFolder");
    useSuggestion_->setFont(scaledFont(useSuggestion_->font(), 0.85));
    // Reads the suggestion again at the time of the click. A new scan may have replaced or removed
    // it since the button was labelled, and without one the click does nothing.
    connect(useSuggestion_, &QPushButton::clicked, this, [this] {
        if (const auto& suggestion = vm().media().subfolderSuggestionURL())
            vm().setAdfFolderOverrideURL(*suggestion);
    });
    warningColumn->addWidget(useSuggestion_, 0, Qt::AlignLeft);
    media->addWidget(warnings_);

    // The chooser is told which layout asks, so that the folder dialog shows the right message.
    // Clearing sets the override to nullopt, which means that no folder is set.
    adfFolder_ = new FilePickerRow(
        context, {}, uiText("(not set; will use ISO/ADF)"), uiText("Choose"),
        [this] { chooseADFFolder(false); }, [this] { vm().setAdfFolderOverrideURL(std::nullopt); },
        mediaLayout_, "adfFolderRow");
    media->addWidget(adfFolder_);

    // Created without a parent because indented() places it in a holder below. The 120 pixels
    // there match the fixed width of the version label, so the line starts beyond the label
    // column.
    sanity_ = new QWidget;
    sanity_->setObjectName("adfSanityLine");
    auto* sanityRow = new QHBoxLayout(sanity_);
    sanityRow->setContentsMargins(0, 0, 0, 0);
    sanityRow->setSpacing(6);
    sanitySpinner_ = busySpinner(sanity_, 36, 9, "sanitySpinner");
    sanityRow->addWidget(sanitySpinner_);
    sanityIcon_ = new QLabel(sanity_);
    sanityRow->addWidget(sanityIcon_);
    sanityText_ = captionLabel({}, sanity_, "sanityText");
    sanityRow->addWidget(sanityText_, 1);
    media->addWidget(indented(sanity_, 120, mediaLayout_));

    iso_ = new FilePickerRow(
        context, {}, {}, uiText("Choose"), [this] { vm().chooseInstallMedia(); },
        [this] { vm().clearInstallMedia(); }, mediaLayout_, "isoRow");
    media->addWidget(iso_);
    mediaLabel_ = new InstallMediaLabel(context);
    media->addWidget(indented(mediaLabel_, 4, mediaLayout_));
    note_ = captionLabel({}, mediaLayout_, "mediaNote");
    media->addWidget(note_);

    boingBags_ = new QWidget(mediaLayout_);
    boingBags_->setObjectName("boingBags");
    auto* bags = column(boingBags_, 6);
    // Neither Boing Bag row gets a clear action; a file can only be replaced by choosing another.
    // The badge below each row shows the status that the media state reports for that file.
    boingBag1_ = new FilePickerRow(
        context, uiText("Select Boing Bag 1 Update (.lha)"), {}, uiText("Choose"),
        [this] { vm().chooseBoingBag1(); }, {}, boingBags_, "boingBag1Row");
    bags->addWidget(boingBag1_);
    boingBag1Badge_ = new FileStatusBadge(boingBags_, "boingBag1Badge");
    bags->addWidget(boingBag1Badge_);
    boingBag2_ = new FilePickerRow(
        context, uiText("Select Boing Bag 2 Update (.lha)"), {}, uiText("Choose"),
        [this] { vm().chooseBoingBag2(); }, {}, boingBags_, "boingBag2Row");
    bags->addWidget(boingBag2_);
    boingBag2Badge_ = new FileStatusBadge(boingBags_, "boingBag2Badge");
    bags->addWidget(boingBag2Badge_);
    media->addWidget(boingBags_);

    auto* contentsHeader = new QWidget;
    auto* headerRow = new QHBoxLayout(contentsHeader);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(8);
    headerRow->addWidget(cardTitle(uiText("ADF Contents"), contentsHeader));
    contentsSpinner_ = busySpinner(contentsHeader, 36, 9, "contentsSpinner");
    headerRow->addWidget(contentsSpinner_);
    contentsCounts_ = captionLabel({}, contentsHeader, "contentsCounts", 0.75);
    headerRow->addWidget(contentsCounts_);
    headerRow->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setObjectName("adfContentsList");
    // Lets the table take the width of the scroll area. Together with the maximum height of 180, a
    // long list scrolls inside the section instead of stretching it.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMaximumHeight(180);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    table_ = new QWidget;
    table_->setObjectName("adfContentsTable");
    // Gives the table its layout, which the table owns. refreshContents() casts table_->layout()
    // to QGridLayout without checking, so it has to stay a grid.
    new QGridLayout(table_);
    scroll->setWidget(table_);
    contents_ = new DisclosureGroup(contentsHeader, scroll, mediaLayout_, "adfContents");
    media->addWidget(contents_);
    stack->addWidget(mediaLayout_);

    // ---- the blank-image layout ----
    blankLayout_ = new QWidget(panelContent);
    blankLayout_->setObjectName("blankMediaLayout");
    auto* blank = column(blankLayout_, 8);
    auto* modeRow = new QWidget(blankLayout_);
    modeRow->setObjectName("blankModeRow");
    auto* modeLayout = new QHBoxLayout(modeRow);
    modeLayout->setContentsMargins(0, 0, 0, 0);
    modeLayout->setSpacing(10);
    auto* modeLabel = new QLabel(uiText("Build mode"), modeRow);
    modeLabel->setFixedWidth(120);
    modeLayout->addWidget(modeLabel, 0, Qt::AlignTop);
    auto* modeText = new QWidget(modeRow);
    auto* modeColumn = column(modeText, 2);
    modeColumn->addWidget(new QLabel(uiText("Blank image"), modeText));
    modeColumn->addWidget(
        captionLabel(uiText("Partition content is copied per partition from the editor below."), modeText));
    modeLayout->addWidget(modeText, 1);
    blank->addWidget(modeRow);
    blankPlatformNote_ = captionLabel({}, blankLayout_, "blankPlatformNote");
    blank->addWidget(blankPlatformNote_);
    blankNoMediaNote_ = captionLabel({}, blankLayout_, "blankNoMediaNote");
    blank->addWidget(blankNoMediaNote_);
    // Has its own widgets but clears and sets the same override as the folder row of the media
    // layout.
    blankADFFolder_ = new FilePickerRow(
        context, uiText("Filesystem source ADF folder"), uiText("(optional if ISO is set)"), uiText("Choose"),
        [this] { chooseADFFolder(true); }, [this] { vm().setAdfFolderOverrideURL(std::nullopt); },
        blankLayout_, "fsSourceADFRow");
    blank->addWidget(blankADFFolder_);
    blankISO_ = new FilePickerRow(
        context, uiText("Filesystem source ISO"), {}, uiText("Choose"), [this] { vm().chooseInstallMedia(); },
        [this] { vm().clearInstallMedia(); }, blankLayout_, "fsSourceISORow");
    blank->addWidget(blankISO_);
    blankMediaNote_ = captionLabel({}, blankLayout_, "blankMediaNote");
    blank->addWidget(blankMediaNote_);
    stack->addWidget(blankLayout_);
    // Kept at the end because refresh() uses widgets from both layouts, and their pointers are set
    // throughout this constructor.
    follow();
}

// Both ADF folder rows end up here. The flag changes only the message in the dialog; the present
// override is handed to the dialog, and the chosen folder goes to the view model in the same way
// for either layout.
void MediaInputSection::chooseADFFolder(bool blankLayout) {
    chooseFolder(context(), this, uiText("Select ADF source folder"),
                 shownText(MediaRules::adfFolderPanelMessage(blankLayout)),
                 vm().sectionMedia().adfFolderOverrideURL,
                 [this](const fs::path& folder) { vm().chooseADFFolder(folder); });
}

// Only the visible layout is brought up to date. The hidden one may hold old values, which is
// harmless because a change of build mode has to pass through here before it is shown.
void MediaInputSection::refresh() {
    const bool blank = vm().buildMode() == BuildMode::buildBlank;
    setShown(mediaLayout_, !blank);
    setShown(blankLayout_, blank);
    if (blank)
        refreshBlankLayout();
    else
        refreshMediaLayout();
}

void MediaInputSection::refreshMediaLayout() {
    MainViewModel& m = vm();
    const auto& media = m.sectionMedia();
    // A running task locks the version picker and the media check. The file rows below depend on
    // useUserFiles instead.
    const bool busy = context().isBusy();
    const AmigaOSVersion effective = m.effectiveAmigaOSVersion();

    const auto choices = versionChoices();
    const auto chosen = std::find(choices.begin(), choices.end(), media.installMediaVersionChoice);
    // A choice missing from the list gives -1 and so leaves the picker without a selection.
    version_->select(chosen == choices.end() ? -1 : int(chosen - choices.begin()));
    version_->setEnabled(!busy);
    checkMedia_->setEnabled(!busy);
    setLabelText(detection_, shownText(MediaRules::detectionCaption(media.installMediaVersionChoice,
                                                                    m.detectedAmigaOSVersion(), effective)));

    const auto& scanWarnings = m.media().warnings();
    // The suggestion button lies inside this block. With no warnings the whole block is hidden,
    // and the button with it, even if there is a suggestion.
    setShown(warnings_, !scanWarnings.empty());
    QStringList lines;
    for (const auto& warning : scanWarnings)
        lines << shownText(warning);
    setLabelText(warningLines_, lines.join('\n'));
    const auto& suggestion = m.media().subfolderSuggestionURL();
    setShown(useSuggestion_, suggestion.has_value());
    if (suggestion) {
        const QString text = shownText(MediaRules::useSuggestedFolderTitle(*suggestion));
        // The title is set only when it differs, which spares the button a repaint and a new
        // layout on refreshes that change nothing here.
        if (useSuggestion_->text() != text)
            useSuggestion_->setText(text);
    }

    adfFolder_->setTitle(shownText(MediaRules::adfFolderRowTitle(effective)));
    adfFolder_->setPath(media.adfFolderOverrideURL);
    // With the user-files folder in use, the folder row is locked. The ISO and Boing Bag rows
    // follow the same rule.
    adfFolder_->setRowEnabled(!media.useUserFiles);

    const auto line = MediaRules::sanityLine(m.media(), media.adfFolderOverrideURL.has_value(), effective);
    using State = MediaRules::SanityLine::State;
    setShown(sanitySpinner_, line.state == State::scanning);
    // Only these two states have a verdict and therefore an icon. While scanning the spinner takes
    // its place, and in other states the text stands alone.
    const bool counted = line.state == State::allRequiredPresent || line.state == State::requiredMissing;
    setShown(sanityIcon_, counted);
    // Icon and colours only when they change: each set repaints the line, on every edit anywhere.
    QPalette::ColorRole sanityRole = QPalette::PlaceholderText;
    if (counted) {
        const bool fine = line.state == State::allRequiredPresent;
        // sanityIconFine_ remembers which of the two icons was set last. It is left alone while
        // the icon is hidden, so returning to the same verdict reuses the pixmap.
        if (sanityIconFine_ != fine) {
            sanityIconFine_ = fine;
            sanityIcon_->setPixmap(fine ? tintedSymbol("checkmark.circle.fill", successColour())
                                        : tintedSymbol("exclamationmark.triangle.fill", warningColour()));
        }
        // A good result stays as muted as a caption, while missing disks use the normal text role
        // with the warning colour. Role and colour are changed together, because the label draws
        // its text with the colour of its foreground role.
        sanityRole = fine ? QPalette::PlaceholderText : QPalette::WindowText;
        setTextColour(sanityText_, fine ? palette().color(QPalette::PlaceholderText) : warningColour());
    } else {
        // Brings back the muted colour after a warning; otherwise a new scan would still be shown
        // in the warning colour.
        setTextColour(sanityText_, palette().color(QPalette::PlaceholderText));
    }
    if (sanityText_->foregroundRole() != sanityRole)
        sanityText_->setForegroundRole(sanityRole);
    setLabelText(sanityText_, shownText(line.text));

    iso_->setTitle(shownText(MediaRules::isoRowTitle(effective)));
    iso_->setPath(media.installMediaURL);
    // Clearing is offered only when there is an install medium to clear.
    setShown(iso_->clearButton(), media.installMediaURL.has_value());
    iso_->setRowEnabled(!media.useUserFiles);

    const auto note = MediaRules::mediaNote(effective, context().uiMode());
    setShown(note_, note.has_value());
    setLabelText(note_, shownText(note.value_or("")));

    // The Boing Bag rows appear for AmigaOS 3.9 only. Their paths and badges are updated for other
    // versions too, so they are right as soon as the block is shown.
    const bool is39 = effective == AmigaOSVersion::v39;
    setShown(boingBags_, is39);
    boingBag1_->setPath(media.boingBag1URL);
    boingBag2_->setPath(media.boingBag2URL);
    boingBag1_->setRowEnabled(!media.useUserFiles);
    boingBag2_->setRowEnabled(!media.useUserFiles);
    boingBag1Badge_->setStatus(m.media().boingBag1Status());
    boingBag2Badge_->setStatus(m.media().boingBag2Status());

    refreshContents();
}

// Updates the header on each call while the list is shown, but the table only for a new list.
// Rules based on the interface mode and the media state decide whether the group is visible at
// all.
void MediaInputSection::refreshContents() {
    const auto& media = vm().media();
    const bool shown = MediaRules::showsADFContents(context().uiMode(), media);
    setShown(contents_, shown);
    // Leaves before shownList_ is touched, so the built table survives being hidden and is reused
    // if the list is the same when it returns.
    if (!shown)
        return;
    setShown(contentsSpinner_, media.isEnumeratingADFs());
    const auto& list = media.adfInfoList();
    setShown(contentsCounts_, !list.empty());
    const auto counts = MediaRules::adfCounts(list);
    setLabelText(contentsCounts_, shownText(MediaRules::countsText(counts)));
    // One missing disk is enough to turn the counts to the warning colour; with 0 missing they
    // stay muted.
    contentsCounts_->setForegroundRole(counts.missing > 0 ? QPalette::WindowText : QPalette::PlaceholderText);
    setTextColour(contentsCounts_,
                  counts.missing > 0 ? warningColour() : palette().color(QPalette::PlaceholderText));
    // An expanded group with an empty list still hides its content, as there would be nothing but
    // headings to see. The expanded state itself is kept.
    setShown(contents_->content(), contents_->isExpanded() && !list.empty());
    // Stops here when the table already shows this list. Rebuilding it anyway would cost time on
    // each refresh and drop a checksum the user has just selected for copying.
    if (list == shownList_)
        return;
    shownList_ = list;
    auto* grid = static_cast<QGridLayout*>(table_->layout());
    // takeAt() removes an item from the layout and hands it to the caller, so the widget and the
    // item are both deleted here. The widget goes first because it is reached through the item.
    // Taking index 0 until nothing is left empties the grid, however many rows it had.
    while (QLayoutItem* item = grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    grid->setContentsMargins(6, 0, 6, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(2);
    // The name column takes the spare width; the other three have minimum widths so that they stay
    // aligned with their headings.
    grid->setColumnStretch(0, 1);
    grid->setColumnMinimumWidth(1, 70);
    grid->setColumnMinimumWidth(2, 80);
    grid->setColumnMinimumWidth(3, 110);
    const QStringList headings{uiText("ADF Name"), uiText("Category"), uiText("Status"), uiText("Checksum")};
    for (int column = 0; column < headings.size(); ++column) {
        auto* heading = captionLabel(headings[column], table_, "adfHeading", 0.75);
        QFont font = heading->font();
        font.setWeight(QFont::DemiBold);
        heading->setFont(font);
        heading->setForegroundRole(QPalette::WindowText);
        grid->addWidget(heading, 0, column);
    }
    auto* divider = new QFrame(table_);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    // The divider fills row 1 across the four columns, between the headings in row 0 and the
    // disks. The first disk therefore goes into row 2, the second into row 3, and so on.
    grid->addWidget(divider, 1, 0, 1, 4);
    int row = 2;
    for (const ADFInfo& info : list) {
        auto* name = new QLabel(shownText(info.name), table_);
        name->setObjectName("adfName");
        // Without this QLabel guesses the format, and a disk name that looks like markup would be
        // rendered instead of shown as it is.
        name->setTextFormat(Qt::PlainText);
        name->setFont(scaledFont(name->font(), 0.85));
        grid->addWidget(name, row, 0);
        grid->addWidget(
            captionLabel(shownText(MediaRules::adfCategoryText(info.category)), table_, "adfCategory", 0.75),
            row, 1);
        auto* status = new QWidget(table_);
        status->setObjectName("adfStatus");
        auto* statusRow = new QHBoxLayout(status);
        statusRow->setContentsMargins(0, 0, 0, 0);
        statusRow->setSpacing(4);
        auto* icon = new QLabel(status);
        // Found and verified share the success colour and differ only in their symbol. There is no
        // default case, so a status added later would leave the icon empty until it is handled
        // here.
        switch (info.status) {
        case ADFStatus::found:
            icon->setPixmap(tintedSymbol("checkmark.circle.fill", successColour(), 12));
            break;
        case ADFStatus::verified:
            icon->setPixmap(tintedSymbol("checkmark.seal.fill", successColour(), 12));
            break;
        case ADFStatus::missing:
            icon->setPixmap(tintedSymbol("xmark.circle.fill", errorColour(), 12));
            break;
        }
        statusRow->addWidget(icon);
        auto* statusText = new QLabel(shownText(MediaRules::adfStatusText(info.status)), status);
        statusText->setFont(scaledFont(statusText->font(), 0.75));
        statusRow->addWidget(statusText);
        statusRow->addStretch(1);
        grid->addWidget(status, row, 2);
        auto* checksum = new QLabel(shownText(MediaRules::checksumCell(info.md5)), table_);
        checksum->setObjectName("adfChecksum");
        // A fixed-pitch font keeps the digits of the checksums in line from row to row.
        QFont mono = OrvaneFonts::fixedPitchFont();
        mono.setPointSize(9);
        checksum->setFont(mono);
        checksum->setForegroundRole(QPalette::PlaceholderText);
        // Lets the user mark a checksum with the mouse and copy it.
        checksum->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(checksum, row, 3);
        ++row;
    }
}

void MediaInputSection::refreshBlankLayout() {
    MainViewModel& m = vm();
    const auto& media = m.sectionMedia();
    setLabelText(blankPlatformNote_, shownText(MediaRules::blankPlatformNote(m.targetPlatform())));
    // Says whether the file systems of the planned partitions have to come from AmigaOS media. If
    // they do, the folder row, the ISO row and their note are shown; if not, a single note takes
    // their place.
    const bool needsMedia = m.needsOSMediaForFileSystems();
    setShown(blankNoMediaNote_, !needsMedia);
    // The text depends on the partitions, and it is set even while the note is hidden, so it is
    // current when the note appears.
    setLabelText(blankNoMediaNote_,
                 shownText(MediaRules::blankNoMediaNote(m.sectionPartitions().amigaPartitions)));
    setShown(blankADFFolder_, needsMedia);
    setShown(blankISO_, needsMedia);
    setShown(blankMediaNote_, needsMedia);
    // The remaining widgets are hidden in this case, so their old contents do not matter until
    // media are needed again.
    if (!needsMedia)
        return;
    blankADFFolder_->setPath(media.adfFolderOverrideURL);
    blankADFFolder_->setRowEnabled(!media.useUserFiles);
    blankISO_->setPath(media.installMediaURL);
    setShown(blankISO_->clearButton(), media.installMediaURL.has_value());
    blankISO_->setRowEnabled(!media.useUserFiles);
    // The wording depends on whether a boot menu is planned, so a change to that plan shows up
    // here at the next refresh.
    setLabelText(blankMediaNote_, shownText(MediaRules::blankMediaNote(m.hasBootMenuPlan())));
}

} // namespace Orvane

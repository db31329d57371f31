/*
 * Shows the locale choice, the Kickstart row and the output image, and passes edits straight to
 * the view model. The constructor creates each widget once; refresh() then reads the view model,
 * decides through LocaleAssetsRules which blocks are visible, and fills them. The locale boxes are
 * stored in the order of MainViewModel::amigaLocales(), and refresh() relies on that order to
 * match a box to its locale. No choice is kept here, so the view model remains the one source for
 * what is shown.
 */
#include "Orvane/views/buildscreen/LocaleAndAssetsSection.hpp"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>

#include "Orvane/core/buildscreen/BuildScreenContext.hpp"
#include "Orvane/core/buildscreen/LocaleAssetsRules.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/views/buildscreen/DisclosureGroup.hpp"
#include "Orvane/views/buildscreen/OutputFolderNote.hpp"
#include "Orvane/views/buildscreen/SectionRows.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"

namespace Orvane {

using namespace BuildKit;
namespace LocaleRules = LocaleAssetsRules;

LocaleAndAssetsSection::LocaleAndAssetsSection(BuildScreenContext& context, QWidget* parent)
    : SectionView(context, parent) {
    setObjectName("localeAndAssetsSection");
    auto* layout = column(this, 8);

    blankLocaleNote_ = captionLabel(shownText(LocaleRules::blankLocaleNote()), this, "blankLocaleNote");
    layout->addWidget(blankLocaleNote_);
    // Header and body are created without a parent because the DisclosureGroup made further down
    // receives both.
    auto* header = new QWidget;
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(6);
    headerRow->addWidget(cardTitle(uiText("Locale Selection"), header));
    localeCount_ = captionLabel({}, header, "localeCount", 0.75);
    headerRow->addWidget(localeCount_);
    headerRow->addStretch(1);
    auto* body = new QWidget;
    auto* bodyColumn = column(body, 6);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    const auto& locales = MainViewModel::amigaLocales();
    constexpr int columns = 4;
    for (size_t i = 0; i < locales.size(); ++i) {
        auto* box = new QCheckBox(shownText(locales[i].displayName), body);
        box->setObjectName(shownText("locale-" + locales[i].id));
        box->setFont(scaledFont(box->font(), 0.85));
        box->setMinimumWidth(120);
        // The lambda holds its own copy of the id, since it runs long after this loop has ended.
        const std::string id = locales[i].id;
        // Uses clicked and not toggled: setChecked() in refresh() emits toggled but not clicked,
        // so updating a box from the model does not write back to the model.
        connect(box, &QCheckBox::clicked, this, [this, id](bool on) { vm().setLocaleSelected(id, on); });
        // Fills the grid row by row. With four columns, index 5 lands in row 1, column 1.
        grid->addWidget(box, int(i) / columns, int(i) % columns, Qt::AlignLeft);
        localeBoxes_.push_back(box);
    }
    bodyColumn->addLayout(grid);
    missingLocales_ = captionLabel({}, body, "missingLocales", 0.75);
    missingLocales_->setForegroundRole(QPalette::WindowText);
    setTextColour(missingLocales_, warningColour());
    bodyColumn->addWidget(missingLocales_);
    locales_ = new DisclosureGroup(header, body, this, "localeGroup");
    layout->addWidget(locales_);

    userFilesNote_ = captionLabel({}, this, "userFilesNote", 0.75);
    userFilesNote_->setForegroundRole(QPalette::WindowText);
    setTextColour(userFilesNote_, accentColour());
    layout->addWidget(userFilesNote_);

    kickstart_ = new QWidget(this);
    kickstart_->setObjectName("kickstartRows");
    auto* kickstartColumn = column(kickstart_, 6);
    // The first callback opens the choice and the second clears the ROM by resetting its URL
    // inside editConfiguration(). Title and path start empty because refresh() sets them.
    kickstartRow_ = new FilePickerRow(
        context, {}, {}, uiText("Choose"), [this] { vm().chooseKickstartROM(); },
        [this] { vm().editConfiguration([](BuildConfiguration& c) { c.media.kickstartURL.reset(); }); },
        kickstart_, "kickstartRow");
    kickstartColumn->addWidget(kickstartRow_);
    vampireNote_ = new SymbolNote("exclamationmark.triangle", {}, kickstart_, "vampireKickstartNote");
    vampireNote_->setColour(warningColour());
    kickstartColumn->addWidget(vampireNote_);
    romResult_ = new ROMValidationRow(kickstart_);
    kickstartColumn->addWidget(romResult_);
    layout->addWidget(kickstart_);

    // The empty callback after the chooser means that this row has no clear action, unlike the
    // Kickstart row.
    output_ = new FilePickerRow(
        context, uiText("Select output image path"), {}, uiText("Save As"),
        [this] { vm().chooseOutputImage(); }, {}, this, "outputImageRow");
    layout->addWidget(output_);
    // The folder note and the name field are not kept as members. They receive the context
    // themselves, and refresh() does not touch them.
    layout->addWidget(new OutputFolderNote(context, this));
    layout->addWidget(new OutputNameField(context, this));
    // Comes last, after the widget pointers that refresh() uses have been set.
    follow();
}

void LocaleAndAssetsSection::refresh() {
    MainViewModel& m = vm();
    const auto& media = m.sectionMedia();
    const AmigaOSVersion effective = m.effectiveAmigaOSVersion();

    // The blank-image note and the grid exclude each other, as both depend on this single value.
    // The grid's contents are updated only while it is shown.
    const auto block = LocaleRules::localeBlock(context().uiMode(), m.buildMode());
    setShown(blankLocaleNote_, block == LocaleRules::LocaleBlock::blankNote);
    setShown(locales_, block == LocaleRules::LocaleBlock::grid);
    if (block == LocaleRules::LocaleBlock::grid) {
        const auto& selected = m.sectionSystem().selectedLocales;
        const auto& locales = MainViewModel::amigaLocales();
        setLabelText(localeCount_, shownText(LocaleRules::localeCountText(int64_t(selected.size()),
                                                                          int64_t(locales.size()))));
        // Box i belongs to locale i, as built in the constructor. Changing the list's order or
        // length between the two would tick the wrong box or run past the end of localeBoxes_.
        for (size_t i = 0; i < locales.size(); ++i) {
            const bool on = selected.count(locales[i].id) > 0;
            if (localeBoxes_[i]->isChecked() != on)
                localeBoxes_[i]->setChecked(on);
        }
        locales_->setEnabled(LocaleRules::localeGridEnabled(effective));
        const auto missing = LocaleRules::missingLocaleLine(m.media().adfInfoList());
        setShown(missingLocales_, missing.has_value());
        // When nothing is missing the label is hidden and its text is emptied too, so an old line
        // does not linger in it. The other optional notes here work the same way.
        setLabelText(missingLocales_, shownText(missing.value_or("")));
    }

    const auto note = LocaleRules::userFilesNote(media.useUserFiles, effective);
    setShown(userFilesNote_, note.has_value());
    setLabelText(userFilesNote_, shownText(note.value_or("")));

    const bool kickstart = LocaleRules::showsKickstartRows(m.targetPlatform());
    setShown(kickstart_, kickstart);
    if (kickstart) {
        // Whether a ROM is needed affects both the row's title and the offer to clear it, so it is
        // read once for the two.
        const bool needs = m.needsKickstartROM();
        kickstartRow_->setTitle(shownText(LocaleRules::kickstartRowTitle(needs)));
        kickstartRow_->setPath(media.kickstartURL);
        setShown(kickstartRow_->clearButton(),
                 LocaleRules::offersKickstartClear(media.kickstartURL.has_value(), needs));
        // The row is locked while the user-files folder supplies the media.
        kickstartRow_->setRowEnabled(!media.useUserFiles);
        const auto vampire = m.vampireKickstartNote();
        setShown(vampireNote_, vampire.has_value());
        vampireNote_->setText(shownText(vampire.value_or("")));
        const auto& result = m.romValidationResult();
        setShown(romResult_, result.has_value());
        // The result row has no empty state to set here: without a result it is hidden and keeps
        // its last content.
        if (result)
            romResult_->setResult(*result);
    }
    // Stands outside the blocks above, so the output path is updated in each mode and for each
    // platform.
    output_->setPath(m.sectionOutput().builtImageURL);
}

} // namespace Orvane

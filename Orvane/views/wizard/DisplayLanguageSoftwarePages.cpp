// The display, language and software pages.

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Orvane/core/buildscreen/BuildScreenContext.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/core/wizard/GuidedBuild.hpp"
#include "Orvane/core/wizard/GuidedPages.hpp"
#include "Orvane/views/buildscreen/ChoiceBox.hpp"
#include "Orvane/views/buildscreen/SectionRows.hpp"
#include "Orvane/views/buildscreen/SettingPickers.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"
#include "Orvane/views/wizard/WizardBlocks.hpp"
#include "Orvane/views/wizard/WizardPages.hpp"

namespace Orvane {

using namespace BuildKit;

namespace {

// Installs a grid layout on the widget. Equal stretch factors share the spare width evenly between
// the two columns.
QGridLayout* twoColumns(QWidget* grid, int rowSpacing) {
    auto* cells = new QGridLayout(grid);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setHorizontalSpacing(12);
    cells->setVerticalSpacing(rowSpacing);
    cells->setColumnStretch(0, 1);
    cells->setColumnStretch(1, 1);
    return cells;
}

// Offers the screen mode, the colour depth and the backdrop switch. Edits go straight to the view
// model, and refresh() reads all three back from it.
class DisplayPage : public GuidedPage {
public:
    DisplayPage(GuidedBuild& guided, QWidget* parent) : GuidedPage(guided, parent) {
        setObjectName("page.display");
        addHeader(uiText("Display"),
                  uiText("Pick the Workbench screen mode. RTG modes need a graphics card (or "
                         "PiStorm/MiSTer RTG); native modes always work."));
        auto* grid = new QWidget(this);
        QGridLayout* cells = twoColumns(grid, 12);
        mode_ = new ScreenModePicker(vm(), grid, "screen.selectedScreenModeID");
        depth_ = new ChoiceBox(grid, "screen.wbColorDepth");
        // Turns the position in the box into a depth through the list of the last refresh. A
        // position outside the list, such as -1, changes nothing.
        connect(depth_, &ChoiceBox::picked, this, [this](int i) {
            if (i >= 0 && i < int(depths_.size()))
                vm().setWbColorDepth(depths_[size_t(i)]);
        });
        // Aligned to the top so that the two groups start at the same height, even if one
        // explanation wraps onto more lines than the other.
        cells->addWidget(fieldGroup(uiText("Screen mode"),
                                    uiText("The resolution and chipset Workbench opens in."), mode_, grid),
                         0, 0, Qt::AlignTop);
        cells->addWidget(
            fieldGroup(uiText("Color depth"), uiText("Number of Workbench colors."), depth_, grid), 0, 1,
            Qt::AlignTop);
        column()->addWidget(grid);
        QVBoxLayout* panel = nullptr;
        column()->addWidget(insetPanel(this, &panel, "backdropPanel"));
        backdrop_ = new QCheckBox(uiText("Workbench backdrop picture"), this);
        backdrop_->setObjectName("screen.backdropEnabled");
        // Uses clicked and not toggled: clicked is emitted for the user's action but not when code
        // sets the check mark, so refresh() cannot write the value back to the model.
        connect(backdrop_, &QCheckBox::clicked, this, [this](bool on) { vm().setBackdropEnabled(on); });
        panel->addWidget(backdrop_);
        addTip(uiText(
            "If you're booting on a real TV or monitor and unsure, a **native** mode (e.g. PAL/NTSC) is "
            "the safe choice — it always displays. **RTG** modes give sharp high resolutions but only "
            "work if your machine has the matching graphics (an RTG card, PiStorm, or MiSTer RTG)."));
        // Last, because refresh() uses the three widget pointers, which are set only in the
        // constructor body.
        follow();
    }

    void refresh() override {
        mode_->refresh();
        // The available depths can change with the configuration, so they are read on each
        // refresh. depths_ and the titles are filled in the same order, which the picked handler
        // depends on.
        depths_ = vm().hardwareOnlyConfiguration().availableWbDepths();
        QStringList titles;
        // If the current depth is not among those available, the box shows no selection; the
        // stored depth is not altered here.
        int selected = -1;
        for (size_t i = 0; i < depths_.size(); ++i) {
            titles << QString::fromStdString(GuidedPages::depthLabel(depths_[i]));
            if (depths_[i] == vm().wbColorDepth())
                selected = int(i);
        }
        depth_->setChoices(titles, selected);
        setChecked(backdrop_, vm().backdropEnabled());
    }

private:
    ScreenModePicker* mode_;
    ChoiceBox* depth_;
    QCheckBox* backdrop_;
    std::vector<int64_t> depths_;
};

// One language: a box, its name and, for English, "always".
class LocaleChip : public QPushButton {
public:
    // A push button with no text of its own: its contents are labels in a layout. That gives a
    // chip the button's click and keyboard handling with a freely arranged inside.
    LocaleChip(const MainViewModel::AmigaLocale& locale, QWidget* parent) : QPushButton(parent) {
        setObjectName(QString::fromStdString("locale." + locale.id));
        setFlat(true);
        // In a dialog, an auto-default button with the focus is pressed by Return. Turned off so
        // that Return does not toggle a language by accident.
        setAutoDefault(false);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 6, 10, 6);
        row->setSpacing(8);
        box_ = new QLabel(this);
        box_->setFixedSize(16, 16);
        row->addWidget(box_);
        auto* name = new QLabel(QString::fromStdString(locale.displayName), this);
        row->addWidget(name);
        row->addStretch(1);
        // English is always installed, so its chip gets the extra label and takes no clicks.
        if (locale.id == "EN") {
            auto* always = new QLabel(uiText("always"), this);
            always->setObjectName("localeAlways");
            always->setFont(scaledFont(always->font(), 0.75));
            always->setForegroundRole(QPalette::PlaceholderText);
            row->addWidget(always);
            // It cannot be changed, yet it reads as chosen, not greyed out.
            setEnabled(false);
            // Disabling the chip disables its labels as well, and they would then draw in the grey
            // disabled colours. Copying the active colours into the disabled group keeps them
            // looking normal. Both roles are needed: the name uses the window text colour, the
            // small label the placeholder colour.
            for (QLabel* label : {name, always}) {
                QPalette palette = label->palette();
                for (const auto role : {QPalette::WindowText, QPalette::PlaceholderText})
                    palette.setColor(QPalette::Disabled, role, palette.color(QPalette::Active, role));
                label->setPalette(palette);
            }
        }
        // Lets clicks on the labels fall through to the button. It runs after the last label is
        // made, so it covers the box, the name and "always".
        for (QLabel* label : findChildren<QLabel*>())
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Redraws the box and the background for the given state. It changes only the chip's look; the
    // selection itself lives in the view model.
    void setMarked(bool marked) {
        setProperty("marked", marked);
        const QColor secondary = secondaryColour(palette());
        box_->setPixmap(marked ? wizardSymbol("checkmark.square.fill", accentColour(), 16)
                               : wizardSymbol("square", secondary, 16));
        // Both states tint the background with the secondary colour and differ in opacity: 31 of
        // 255 is about 12 percent for a marked chip, 13 of 255 about 5 percent for an unmarked
        // one.
        setStyleSheet(
            QString("QPushButton { background-color: rgba(%1,%2,%3,%4); border: none; border-radius: 8px; "
                    "text-align: left; }")
                .arg(secondary.red())
                .arg(secondary.green())
                .arg(secondary.blue())
                .arg(marked ? 31 : 13));
    }
    // The button's own hint is worked out from its text and icon, and this one has neither. The
    // layout's hint makes room for the labels.
    QSize sizeHint() const override { return layout()->sizeHint(); }

private:
    QLabel* box_;
};

// Shows one chip per locale in two columns. A click toggles the locale in the view model, and
// refresh() then marks the chips from the stored selection, so a chip never keeps a state of its
// own.
class LanguagePage : public GuidedPage {
public:
    LanguagePage(GuidedBuild& guided, QWidget* parent) : GuidedPage(guided, parent) {
        setObjectName("page.language");
        addHeader(
            uiText("Language & region"),
            uiText("Choose the Workbench languages to install. English is always included; pick any others "
                   "you want available in Locale preferences."));
        auto* grid = new QWidget(this);
        QGridLayout* cells = twoColumns(grid, 10);
        int index = 0;
        for (const auto& locale : MainViewModel::amigaLocales()) {
            auto* chip = new LocaleChip(locale, grid);
            // The handler and chips_ each hold a copy of the id, so neither depends on the loop's
            // reference.
            const std::string id = locale.id;
            connect(chip, &QPushButton::clicked, this, [this, id] { GuidedPages::toggleLocale(vm(), id); });
            // Fills the grid row by row: index 0 goes to row 0, column 0; index 1 to row 0, column
            // 1; index 2 to row 1, column 0.
            cells->addWidget(chip, index / 2, index % 2);
            chips_.emplace_back(id, chip);
            ++index;
        }
        column()->addWidget(grid);
        addTip(uiText(
            "Workbench installs the matching catalogs so you can switch language in **Prefs → Locale** "
            "on first boot. We pre-select this computer's language and region (e.g. **German**) — add "
            "or remove others as you like. English always stays available as a fallback."));
        follow();
    }

    // Marks every chip anew, whichever locale changed. showsLocaleSelected decides, rather than a
    // plain search of the list here.
    void refresh() override {
        const auto& selected = vm().sectionSystem().selectedLocales;
        for (const auto& [id, chip] : chips_)
            chip->setMarked(GuidedPages::showsLocaleSelected(selected, id));
    }

private:
    std::vector<std::pair<std::string, LocaleChip*>> chips_;
};

// Holds a single switch for the whole set of tools. The switch gets the build screen's context and
// this class keeps no pointer to it.
class SoftwarePage : public GuidedPage {
public:
    SoftwarePage(GuidedBuild& guided, QWidget* parent) : GuidedPage(guided, parent) {
        setObjectName("page.software");
        addHeader(uiText("Software"),
                  uiText("Optionally bundle a curated set of community tools. It's "
                         "all-or-nothing here — for hand-picking individual packages, use "
                         "Advanced mode."));
        QVBoxLayout* panel = nullptr;
        column()->addWidget(insetPanel(this, &panel, "softwarePanel"));
        panel->addWidget(new CommunityToolsToggle(context(), this));
        addTip(uiText("Turn this on for a ready-to-use system: the free tools named above are installed for "
                      "you. It adds to the build size and time. You can always rebuild without them later."));
        follow();
    }
    // Empty because the page itself has no widget to fill from the model.
    void refresh() override {}
};

} // namespace

// These three functions are the way in for other code, as the page classes are local to this file.
QWidget* makeDisplayPage(GuidedBuild& guided, QWidget* parent) {
    return new DisplayPage(guided, parent);
}

QWidget* makeLanguagePage(GuidedBuild& guided, QWidget* parent) {
    return new LanguagePage(guided, parent);
}

QWidget* makeSoftwarePage(GuidedBuild& guided, QWidget* parent) {
    return new SoftwarePage(guided, parent);
}

} // namespace Orvane

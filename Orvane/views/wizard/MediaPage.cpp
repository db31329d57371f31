// The AmigaOS and install files page: the version, the Kickstart ROM and the install media, with
// what the checks found and how many install disks are there.

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "Orvane/core/buildscreen/BuildScreenContext.hpp"
#include "Orvane/core/buildscreen/MediaSectionRules.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/core/wizard/GuidedBuild.hpp"
#include "Orvane/core/wizard/GuidedPages.hpp"
#include "Orvane/views/buildscreen/ChoiceBox.hpp"
#include "Orvane/views/buildscreen/SectionRows.hpp"
#include "Orvane/views/buildscreen/Symbols.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"
#include "Orvane/views/wizard/WizardBlocks.hpp"
#include "Orvane/views/wizard/WizardPages.hpp"
#include "buildkit/model/Localization.hpp"

namespace Orvane {

using namespace BuildKit;

namespace {

// All rows for all versions are created once, and refresh() shows those that fit the target and
// the AmigaOS version. Picks go to the view model, whose state refresh() reads back, so the page
// stores no choice of its own. Besides building widgets, the constructor asks for a media check if
// one is due.
class MediaPage : public GuidedPage {
public:
    MediaPage(GuidedBuild& guided, QWidget* parent) : GuidedPage(guided, parent) {
        setObjectName("page.media");
        addHeader(
            uiText("AmigaOS & install files"),
            uiText("Choose the AmigaOS version, then point the wizard at your install media. These files "
                   "are required to build a bootable image."));
        // Captured by the row callbacks below, which run long after this constructor, so the view
        // model must outlive the page.
        MainViewModel& model = vm();

        // The version.
        QVBoxLayout* versionPanel = nullptr;
        // insetPanel() returns the frame and sets `versionPanel` to the layout that takes the
        // content. The two panels further down work the same way.
        column()->addWidget(insetPanel(this, &versionPanel, "versionPanel"));
        auto* versionRow = new QHBoxLayout;
        versionRow->setSpacing(10);
        auto* versionLabel = new QLabel(uiText("AmigaOS version"), this);
        versionLabel->setFixedWidth(120);
        versionRow->addWidget(versionLabel);
        version_ = new ChoiceBox(this, "media.installMediaVersionChoice");
        // The box reports a row number, which is looked up in allCases; refresh() lists the titles
        // in that same order.
        connect(version_, &ChoiceBox::picked, this, [this](int i) {
            vm().setInstallMediaVersionChoice(allCases<InstallMediaVersionChoice>()[size_t(i)].value);
        });
        versionRow->addWidget(version_);
        // Repeats the check on request, for instance after disks were copied into a folder already
        // chosen. It needs no member, as refresh() never changes it.
        auto* check = new QPushButton(uiText("Check Media"), this);
        check->setObjectName("media.checkMedia");
        connect(check, &QPushButton::clicked, this, [this] { vm().refreshMediaStatus(); });
        versionRow->addWidget(check);
        versionRow->addStretch(1);
        versionPanel->addLayout(versionRow);
        // Created empty; refresh() fills it when the version choice is automatic.
        detected_ = noteLabel({}, this, "media.detected");
        versionPanel->addWidget(detected_);

        // The Kickstart ROM.
        QVBoxLayout* romPanel = nullptr;
        kickstartPanel_ = insetPanel(this, &romPanel, "kickstartPanel");
        column()->addWidget(kickstartPanel_);
        // The empty argument after the choose callback is the place for a clear callback, so this
        // row has none. Of the rows on this page only the ADF folder has one.
        kickstart_ = new FilePickerRow(
            context(), uiText("Kickstart ROM (.rom)"), {}, uiText("Choose"),
            [&model] { model.chooseKickstartROM(); }, {}, this, "media.kickstartURL");
        romPanel->addWidget(kickstart_);
        romStatus_ = new ROMValidationRow(this, "media.romStatus");
        romPanel->addWidget(romStatus_);
        romPanel->addWidget(noteLabel(
            uiText("The Amiga boot ROM. Required for PiStorm (and for ACA accelerators on a Classic Amiga)."),
            this));

        // The install media.
        QVBoxLayout* mediaPanel = nullptr;
        column()->addWidget(insetPanel(this, &mediaPanel, "installMediaPanel"));
        // The folder is picked by the page's own pickADFFolder(), while the other rows leave the
        // choosing to the view model.
        adfFolder_ = new FilePickerRow(
            context(), uiText("ADF folder"), uiText("(choose a folder of ADFs)"), uiText("Choose"),
            [this] { pickADFFolder(); }, [&model] { model.setAdfFolderOverrideURL(std::nullopt); }, this,
            "media.adfFolderOverrideURL");
        mediaPanel->addWidget(adfFolder_);
        // Has no title yet, because the wording depends on the version and is set in refresh().
        iso_ = new FilePickerRow(
            context(), {}, {}, uiText("Choose"), [&model] { model.chooseInstallMedia(); }, {}, this,
            "media.installMediaURL");
        mediaPanel->addWidget(iso_);
        mediaPanel->addWidget(new InstallMediaLabel(context(), this));
        // The Boing Bag rows and their badges matter to AmigaOS 3.9 alone; refresh() hides all
        // four for other versions.
        boingBag1_ = new FilePickerRow(
            context(), uiText("Boing Bag 1 update (.lha)"), {}, uiText("Choose"),
            [&model] { model.chooseBoingBag1(); }, {}, this, "media.boingBag1URL");
        mediaPanel->addWidget(boingBag1_);
        badge1_ = new FileStatusBadge(this, "media.boingBag1Status");
        mediaPanel->addWidget(badge1_);
        boingBag2_ = new FilePickerRow(
            context(), uiText("Boing Bag 2 update (.lha)"), {}, uiText("Choose"),
            [&model] { model.chooseBoingBag2(); }, {}, this, "media.boingBag2URL");
        mediaPanel->addWidget(boingBag2_);
        badge2_ = new FileStatusBadge(this, "media.boingBag2Status");
        mediaPanel->addWidget(badge2_);
        adfNote_ =
            noteLabel(uiText("Provide either a folder of ADF disk images or a CD ISO. The ADF folder is "
                             "preferred when both are set."),
                      this);
        mediaPanel->addWidget(adfNote_);

        // The install-disk line: progress while a scan runs, else the counts.
        scanning_ = new QWidget(this);
        scanning_->setObjectName("media.installDiskScanning");
        auto* scanRow = new QHBoxLayout(scanning_);
        scanRow->setContentsMargins(0, 0, 0, 0);
        scanRow->setSpacing(6);
        auto* busy = new QProgressBar(scanning_);
        // An equal minimum and maximum put QProgressBar into its busy mode, which suits a scan
        // whose length isn't known.
        busy->setRange(0, 0);
        busy->setFixedSize(60, 10);
        busy->setTextVisible(false);
        scanRow->addWidget(busy);
        scanRow->addWidget(noteLabel(uiText("Checking install disks…"), scanning_));
        scanRow->addStretch(1);
        mediaPanel->addWidget(scanning_);
        diskLine_ = new QWidget(this);
        diskLine_->setObjectName("media.installDiskCheck");
        auto* diskRow = new QHBoxLayout(diskLine_);
        diskRow->setContentsMargins(0, 0, 0, 0);
        diskRow->setSpacing(6);
        diskIcon_ = new QLabel(diskLine_);
        diskRow->addWidget(diskIcon_);
        diskText_ = new QLabel(diskLine_);
        diskText_->setObjectName("media.installDiskText");
        diskText_->setFont(scaledFont(diskText_->font(), 0.85));
        diskRow->addWidget(diskText_);
        diskRow->addStretch(1);
        mediaPanel->addWidget(diskLine_);

        addTip(
            uiText("These are the actual AmigaOS files and aren't included with this app — you buy them from "
                   "**Hyperion** (AmigaOS 3.2) or **Cloanto's Amiga Forever**, or use disks you already own. "
                   "The **Kickstart ROM** is your Amiga's boot chip; the **ADF folder / CD ISO** holds "
                   "Workbench. The check runs automatically when you pick your media."));
        // The widgets refresh() uses all exist by now, which it takes for granted.
        follow();
        // Media chosen earlier but not scanned yet are checked as the page comes up.
        GuidedPages::refreshMediaIfNeeded(model);
    }

    // Two versions are in play here: the choice made in the box decides on the "Detected" line,
    // and the effective version decides which media rows appear and how the ISO row is named.
    void refresh() override {
        MainViewModel& model = vm();
        const auto& media = model.sectionMedia();
        QStringList versions;
        for (const auto& entry : allCases<InstallMediaVersionChoice>())
            versions << QString::fromStdString(title(entry.value));
        // The row to select is the enum's number, so the values of InstallMediaVersionChoice must
        // run in the order of allCases.
        version_->setChoices(versions, int(media.installMediaVersionChoice));
        const bool automatic = media.installMediaVersionChoice == InstallMediaVersionChoice::auto_;
        setShown(detected_, automatic);
        // The label's text is escaped so that a character such as "&" or "<" in the version name
        // is shown as itself and not read as markup.
        if (automatic)
            setLabelText(detected_,
                         QString::fromStdString(
                             localized("Detected: %@", {displayName(model.detectedAmigaOSVersion())}))
                             .toHtmlEscaped());

        // The whole ROM panel disappears for the emulator target. A ROM chosen earlier isn't
        // cleared and shows again with another target.
        setShown(kickstartPanel_, model.targetPlatform() != TargetPlatform::emulator);
        kickstart_->setPath(media.kickstartURL);
        // The result is optional: until there is one the status row stays hidden, and the test
        // below guards the dereference.
        setShown(romStatus_, model.romValidationResult().has_value());
        if (model.romValidationResult())
            romStatus_->setResult(*model.romValidationResult());

        // An automatic choice names no version by itself, so the rows follow the effective one.
        const AmigaOSVersion effective = model.effectiveAmigaOSVersion();
        const bool v39 = effective == AmigaOSVersion::v39;
        // Compared by group, not by a single value, so each version that the rules count as
        // AmigaOS 3.2 gets the 3.2 wording.
        const bool family32 =
            MediaSectionRules::versionGroup(effective) == MediaSectionRules::VersionGroup::amigaOS32;
        // AmigaOS 3.9 is installed from its CD, so the ADF folder and the note about choosing
        // between folder and ISO both go.
        setShown(adfFolder_, !v39);
        setShown(adfNote_, !v39);
        adfFolder_->setPath(media.adfFolderOverrideURL);
        // For 3.9 the ISO is the main source and marked as required. In the other two cases it is
        // an alternative to the folder above it, hence the leading "…or".
        iso_->setTitle(v39        ? uiText("AmigaOS 3.9 CD ISO (required)")
                       : family32 ? uiText("…or an AmigaOS 3.2 CD ISO")
                                  : uiText("…or an AmigaOS ISO (optional)"));
        iso_->setPath(media.installMediaURL);
        // The element type is spelled out because rows and badges are different classes, and a
        // bare braced list would give the compiler no common type.
        for (QWidget* row : std::initializer_list<QWidget*>{boingBag1_, badge1_, boingBag2_, badge2_})
            setShown(row, v39);
        // Paths and badges are set even while hidden, so they are already right when a version
        // change brings them into view.
        boingBag1_->setPath(media.boingBag1URL);
        boingBag2_->setPath(media.boingBag2URL);
        badge1_->setStatus(model.media().boingBag1Status());
        badge2_->setStatus(model.media().boingBag2Status());

        const auto check = GuidedPages::installDiskCheck(model);
        using State = GuidedPages::InstallDiskCheck::State;
        // At most one of the two lines is visible. In a state that is neither scanning nor counted
        // both are hidden.
        setShown(scanning_, check.state == State::scanning);
        setShown(diskLine_, check.state == State::counted);
        // The icon and text are touched only when there are counts; otherwise the hidden line
        // keeps its old content.
        if (check.state == State::counted) {
            // A missing required disk turns both icon and text to the warning colour. If none is
            // missing, the icon takes the success colour and the text stays subdued.
            const QColor colour = check.requiredMissing ? warningColour() : secondaryColour(palette());
            diskIcon_->setPixmap(check.requiredMissing
                                     ? tintedSymbol("exclamationmark.triangle.fill", warningColour())
                                     : tintedSymbol("checkmark.circle.fill", successColour()));
            setLabelText(diskText_, QString::fromStdString(check.text));
            setTextColour(diskText_, colour);
            // Exposes the warning state as a property, so it can be read from the label without
            // comparing colours.
            diskText_->setProperty("warning", check.requiredMissing);
        }
    }

private:
    // The chosen folder reaches the model only if acceptsPick() agrees, with true marking it as a
    // folder; a refused one leaves the current setting alone. Clearing takes another path, through
    // the row's own callback.
    void pickADFFolder() {
        MainViewModel& model = vm();
        chooseFolder(context(), this, uiText("Select ADF source folder"),
                     uiText("A folder containing your AmigaOS install ADF disk images."),
                     model.sectionMedia().adfFolderOverrideURL,
                     [&model](const std::filesystem::path& folder) {
                         if (GuidedPages::acceptsPick(model, folder, true))
                             model.chooseADFFolder(folder);
                     });
    }

    // Qt's parents own the widgets; these pointers are set once in the constructor and then used
    // by refresh().
    ChoiceBox* version_;
    QLabel* detected_;
    QFrame* kickstartPanel_;
    FilePickerRow* kickstart_;
    ROMValidationRow* romStatus_;
    FilePickerRow* adfFolder_;
    FilePickerRow* iso_;
    FilePickerRow* boingBag1_;
    FileStatusBadge* badge1_;
    FilePickerRow* boingBag2_;
    FileStatusBadge* badge2_;
    QLabel* adfNote_;
    // Two alternatives for one place in the panel: the busy bar during a scan, the icon and counts
    // after it.
    QWidget* scanning_;
    QWidget* diskLine_;
    QLabel* diskIcon_;
    QLabel* diskText_;
};

} // namespace

// The page belongs to `parent`. Creating it can already start a media check, so it isn't free of
// effects on the model.
QWidget* makeMediaPage(GuidedBuild& guided, QWidget* parent) {
    return new MediaPage(guided, parent);
}

} // namespace Orvane

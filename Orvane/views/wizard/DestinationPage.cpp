// The size and destination page: the image size preset, the output file and, for real hardware,
// whether the image is then written to a card.

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Orvane/core/buildscreen/BuildScreenContext.hpp"
#include "Orvane/core/buildscreen/BuildScreenSettings.hpp"
#include "Orvane/core/buildscreen/MainWindowModel.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/core/wizard/GuidedBuild.hpp"
#include "Orvane/core/wizard/GuidedPages.hpp"
#include "Orvane/views/buildscreen/ChoiceBox.hpp"
#include "Orvane/views/buildscreen/OutputFolderNote.hpp"
#include "Orvane/views/buildscreen/SectionRegistry.hpp"
#include "Orvane/views/buildscreen/SectionRows.hpp"
#include "Orvane/views/buildscreen/SegmentedControl.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"
#include "Orvane/views/main/FlashSections.hpp"
#include "Orvane/views/wizard/WizardBlocks.hpp"
#include "Orvane/views/wizard/WizardPages.hpp"

namespace Orvane {

using namespace BuildKit;

namespace {

// Where the build goes while the build screen has no destination section of its own: "Image
// file" or "SD/CF card" (the same setting the main window reads) and, for the card, the disk list
// of the card writer.
class CardDestinationChoice : public SectionView {
public:
    // Builds the control, the disk list and the warning once; refresh() then only shows or hides
    // them.
    explicit CardDestinationChoice(BuildScreenContext& context, QWidget* parent)
        : SectionView(context, parent) {
        setObjectName("destinationChoice");
        auto* stack = new QVBoxLayout(this);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(8);
        choice_ = new SegmentedControl(this);
        choice_->setObjectName("emu68.buildDestination");
        choice_->setSegments({uiText("Image file"), uiText("SD/CF card")}, 0);
        // Only stores the choice. The disk list and the warning follow in refresh(), which reads
        // the setting back, so a change made elsewhere has the same effect as a click here.
        connect(choice_, &SegmentedControl::chosen, this, [this](int index) {
            // Needs the explicit this, because inside the constructor the plain name means the
            // parameter, which the lambda does not capture.
            this->context().defaults().setString(BuildScreenSettings::buildDestinationKey,
                                                 index == 1 ? "card" : "file");
        });
        stack->addWidget(labelledRow(uiText("Destination"), 120, choice_, this));
        disks_ = new DiskPickerSection(context, this);
        stack->addWidget(disks_);
        missing_ = new SymbolNote("exclamationmark.triangle.fill",
                                  uiText("Select a target card to enable “Build & Write to Card”."), this,
                                  "destinationCardMissing");
        missing_->setColour(warningColour());
        stack->addWidget(missing_);
        // refresh() uses choice_, disks_ and missing_, which have no initial values, so following
        // changes may start only when all three exist.
        follow();
    }

    void refresh() override {
        // Any value other than "card" counts as the image file.
        const bool card = BuildScreenSettings::buildDestination(context().defaults()) == "card";
        choice_->setSelected(card ? 1 : 0);
        setShown(disks_, card);
        // The warning needs both conditions: with "card" stored and no disk selected it shows;
        // selecting a disk or going back to the image file hides it.
        setShown(missing_, card && !vm().selectedDiskID());
        // A hidden disk list is left alone and is brought up to date when it is shown again.
        if (card)
            disks_->refresh();
    }

private:
    SegmentedControl* choice_;
    DiskPickerSection* disks_;
    SymbolNote* missing_;
};

// Lays out the size, output and destination panels with a tip at the bottom. The constructor
// builds the fixed parts, and refresh() fills in whatever depends on the model: the size entries,
// the output path, the visibility of the destination panel and the tip's wording.
class DestinationPage : public GuidedPage {
public:
    DestinationPage(GuidedBuild& guided, QWidget* parent) : GuidedPage(guided, parent) {
        setObjectName("page.destination");
        addHeader(uiText("Size & destination"),
                  uiText("Pick the image size and where to save it. 32 GB suits most modern cards."));
        MainViewModel& model = vm();
        QVBoxLayout* size = nullptr;
        // insetPanel returns the panel and passes the layout for its contents back through the
        // pointer, which is why it is declared first.
        column()->addWidget(insetPanel(this, &size, "imageSizePanel"));
        size_ = new ChoiceBox(this, "partitions.sizePreset");
        // The box reports a position, which is looked up in the entries of the last refresh. The
        // range check drops a position without an entry, such as -1 for no selection.
        connect(size_, &ChoiceBox::picked, this, [this](int i) {
            if (i >= 0 && i < int(entries_.size()))
                this->guided().chooseSizePreset(entries_[size_t(i)].preset);
        });
        size->addWidget(labelledRow(uiText("Image size"), 120, size_, this));
        size->addWidget(noteLabel(
            uiText("Total capacity of the image. The reduction keeps it within real card sizes."), this));

        QVBoxLayout* output = nullptr;
        column()->addWidget(insetPanel(this, &output, "outputImagePanel"));
        // The button's callback keeps a reference to the view model, so the model has to outlive
        // this page. The path itself is set in refresh().
        output_ = new FilePickerRow(
            context(), uiText("Output image file"), {}, uiText("Save As"),
            [&model] { model.chooseOutputImage(); }, {}, this, "output.builtImageURL");
        output->addWidget(output_);
        output->addWidget(new OutputFolderNote(context(), this));
        output->addWidget(new OutputNameField(context(), this));

        QVBoxLayout* destination = nullptr;
        destinationPanel_ = insetPanel(this, &destination, "destinationPanel");
        column()->addWidget(destinationPanel_);
        // The build screen's own section is preferred. When there is none the result is null, and
        // the simpler choice defined above takes its place.
        QWidget* section =
            makeBuildScreenSection(BuildScreenSection::buildDestination, guided.window(), this);
        destination->addWidget(section ? section : new CardDestinationChoice(context(), this));

        // The stretch takes up the spare height, which pushes the tip to the bottom of the page.
        column()->addStretch(1);
        // Created empty, since its wording depends on the platform and is set in refresh().
        tip_ = tipBox({}, this);
        // Found by object name and null if the box has no such label, which is why refresh() tests
        // it before use.
        tipText_ = tip_->findChild<QLabel*>("tipText");
        column()->addWidget(tip_);
        // The preset belongs to the window's model and reports its changes through its own signal,
        // so it is connected here in addition to follow().
        connect(&guided.window(), &MainWindowModel::sizePresetChanged, this, [this] { refresh(); });
        follow();
    }

    void refresh() override {
        MainViewModel& model = vm();
        // Rebuilt together with the titles below, so that a position in the box always matches the
        // same position in entries_.
        entries_ =
            GuidedPages::imageSizeEntries(guided().sizePreset(), model.sectionPartitions().totalImageGB);
        QStringList titles;
        // Stays -1, meaning nothing selected, if no entry has the current preset.
        int selected = -1;
        for (size_t i = 0; i < entries_.size(); ++i) {
            titles << QString::fromStdString(entries_[i].label);
            if (entries_[i].preset == guided().sizePreset())
                selected = int(i);
        }
        size_->setChoices(titles, selected);
        output_->setPath(model.sectionOutput().builtImageURL);
        const bool emulator = model.targetPlatform() == TargetPlatform::emulator;
        // An emulator loads the image file directly, so there is no card to choose and the whole
        // panel goes away. The tip below changes with it.
        setShown(destinationPanel_, !emulator);
        const QString tip =
            emulator
                ? uiText("Pick where to save the image file, then load it in your emulator. **32 GB** is a "
                         "good default — the image only takes up the space it actually uses.")
                : uiText("Choose **SD/CF card** to write the card directly after building, or **Image "
                         "file** to save an image you can flash later. Pick a size at or below your card's "
                         "capacity — **32 GB** suits most cards.");
        if (tipText_)
            setLabelText(tipText_, boldMarkup(tip));
    }

private:
    ChoiceBox* size_;
    std::vector<GuidedPages::SizeEntry> entries_;
    FilePickerRow* output_;
    QFrame* destinationPanel_;
    QWidget* tip_;
    QLabel* tipText_ = nullptr;
};

} // namespace

// The page classes are local to this file, so this function is how other code creates the page.
QWidget* makeDestinationPage(GuidedBuild& guided, QWidget* parent) {
    return new DestinationPage(guided, parent);
}

} // namespace Orvane

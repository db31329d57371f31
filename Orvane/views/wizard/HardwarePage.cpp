// The hardware page: the Classic Amiga's machine and cards, or the PiStorm's FrameThrower and
// Wi-Fi; nothing for the emulators.

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Orvane/core/buildscreen/BuildScreenContext.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/core/wizard/GuidedBuild.hpp"
#include "Orvane/core/wizard/GuidedPages.hpp"
#include "Orvane/views/buildscreen/ChoiceBox.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"
#include "Orvane/views/buildscreen/WiFiRows.hpp"
#include "Orvane/views/wizard/WizardBlocks.hpp"
#include "Orvane/views/wizard/WizardPages.hpp"

namespace Orvane {

using namespace BuildKit;

namespace {

// Builds a part for each of the two targets up front and lets refresh() choose between them. A
// pick goes straight to the view model or through GuidedPages, and refresh() writes the stored
// values back into the controls. The page itself keeps only the lists that translate between rows
// and values.
class HardwarePage : public GuidedPage {
public:
    HardwarePage(GuidedBuild& guided, QWidget* parent) : GuidedPage(guided, parent) {
        setObjectName("page.hardware");
        classic_ = classicPart();
        pistorm_ = pistormPart();
        column()->addWidget(classic_, 1);
        column()->addWidget(pistorm_, 1);
        // Called last, because refresh() uses members that classicPart() and pistormPart() set.
        follow(true);
    }

    // Updates only the controls of the current target. Those of the other part keep their old
    // content until a refresh finds that target selected.
    void refresh() override {
        const auto& hardware = vm().sectionHardware();
        setShown(classic_, hardware.targetPlatform == TargetPlatform::classic);
        setShown(pistorm_, hardware.targetPlatform == TargetPlatform::pistorm);
        if (hardware.targetPlatform == TargetPlatform::classic) {
            // The enum's number serves as the row, so each value must equal its position in
            // allCases: picking row 2 stores allCases[2], and that value has to convert back to 2
            // here. The accelerator and network card depend on the same match.
            machine_->setChoices(machineTitles_, int(hardware.classicMachine));
            accelerator_->setChoices(acceleratorTitles_, int(hardware.classicAccelerator));
            // The cards on offer depend on the machine, so the list is fetched anew and kept for
            // the pick handler, which receives just a row number.
            rtgCards_ = GuidedPages::rtgCardChoices(hardware.classicMachine);
            QStringList cards;
            // Stays -1 if the model's card isn't offered for this machine, so no other card is
            // passed off as the selected one. With three cards on offer and the second one stored,
            // it becomes 1.
            int selected = -1;
            for (size_t i = 0; i < rtgCards_.size(); ++i) {
                cards << QString::fromStdString(displayName(rtgCards_[i]));
                if (rtgCards_[i] == hardware.classicRTGCard)
                    selected = int(i);
            }
            rtg_->setChoices(cards, selected);
            network_->setChoices(networkTitles_, int(hardware.classicNetworkCard));
        }
        if (hardware.targetPlatform == TargetPlatform::pistorm)
            setChecked(frameThrower_, vm().unicamSettings().enabled);
    }

private:
    // A page of its own inside this one: header, content and tip for one target.
    QWidget* targetPart(const QString& subtitle, QWidget* content, const QString& tip) {
        auto* part = new QWidget(this);
        auto* stack = new QVBoxLayout(part);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(16);
        stack->addWidget(stepHeader(uiText("Hardware"), subtitle, part));
        // Both callers create `content` without a parent; from here on `part` owns it.
        content->setParent(part);
        stack->addWidget(content);
        // Takes up the spare height, which keeps the tip at the bottom of the page.
        stack->addStretch(1);
        stack->addWidget(tipBox(tip, part));
        return part;
    }

    // Creates the four boxes without choices; refresh() fills them. The titles of machines,
    // accelerators and network cards are collected once here because those lists are fixed, while
    // the RTG titles have to wait for the machine.
    QWidget* classicPart() {
        auto* grid = new QWidget;
        auto* cells = new QGridLayout(grid);
        cells->setContentsMargins(0, 0, 0, 0);
        cells->setHorizontalSpacing(12);
        cells->setVerticalSpacing(12);
        // Equal stretch factors share spare width evenly between the two columns.
        cells->setColumnStretch(0, 1);
        cells->setColumnStretch(1, 1);
        machine_ = new ChoiceBox(grid, "hardware.classicMachine");
        // Gathered in allCases order, since the handler below uses the picked row as an index into
        // that same list.
        for (const auto& entry : allCases<ClassicMachine>())
            machineTitles_ << QString::fromStdString(GuidedPages::machineLabel(entry.value));
        connect(machine_, &ChoiceBox::picked, this,
                [this](int i) { vm().setClassicMachine(allCases<ClassicMachine>()[size_t(i)].value); });
        accelerator_ = new ChoiceBox(grid, "hardware.classicAccelerator");
        for (const auto& entry : allCases<ClassicAccelerator>())
            acceleratorTitles_ << QString::fromStdString(displayName(entry.value));
        connect(accelerator_, &ChoiceBox::picked, this, [this](int i) {
            vm().setClassicAccelerator(allCases<ClassicAccelerator>()[size_t(i)].value);
        });
        rtg_ = new ChoiceBox(grid, "hardware.classicRTGCard");
        connect(rtg_, &ChoiceBox::picked, this, [this](int i) {
            // Unlike the other three lists this one changes with the machine, so the row is
            // checked against the list stored by the last refresh and ignored if it lies outside.
            if (i >= 0 && i < int(rtgCards_.size()))
                GuidedPages::chooseRTGCard(context(), rtgCards_[size_t(i)]);
        });
        network_ = new ChoiceBox(grid, "hardware.classicNetworkCard");
        for (const auto& entry : allCases<ClassicNetworkCard>())
            networkTitles_ << QString::fromStdString(displayName(entry.value));
        connect(network_, &ChoiceBox::picked, this, [this](int i) {
            vm().setClassicNetworkCard(allCases<ClassicNetworkCard>()[size_t(i)].value);
        });
        cells->addWidget(
            fieldGroup(uiText("Machine"), uiText("The Amiga model this image boots on."), machine_, grid), 0,
            0);
        cells->addWidget(fieldGroup(uiText("Accelerator"),
                                    uiText("CPU/accelerator card. Affects which software can be installed."),
                                    accelerator_, grid),
                         0, 1);
        cells->addWidget(fieldGroup(uiText("RTG graphics card"),
                                    uiText("A graphics card for high-resolution Workbench. Leave as None for "
                                           "native chipset video."),
                                    rtg_, grid),
                         1, 0);
        cells->addWidget(
            fieldGroup(uiText("Network card"),
                       uiText("An Ethernet/Wi-Fi card for TCP/IP networking. Leave as None to build "
                              "without networking hardware."),
                       network_, grid),
            1, 1);
        return targetPart(
            uiText("Match these to the real machine the card will run on. If you're unsure, the "
                   "defaults work on a stock A1200."),
            grid,
            uiText("These must match your real Amiga. The wrong accelerator or card won't damage "
                   "anything, but software may fail to load or graphics won't appear. If you only "
                   "have a stock machine, leave **Accelerator**, **RTG** and **Network card** set "
                   "to None."));
    }

    // Stacks one panel for the FrameThrower and one for Wi-Fi. Only the check box is kept as a
    // member, as it is the only control here that refresh() updates.
    QWidget* pistormPart() {
        auto* panels = new QWidget;
        auto* stack = new QVBoxLayout(panels);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(16);
        // insetPanel() returns the frame and hands out its content layout through this pointer, so
        // the call has to come before anything is added to `capture`.
        QVBoxLayout* capture = nullptr;
        stack->addWidget(insetPanel(panels, &capture, "frameThrowerPanel"));
        auto* row = new QHBoxLayout;
        auto* name = new QLabel(uiText("FrameThrower (Unicam)"), panels);
        QFont font = scaledFont(name->font(), 0.95);
        font.setWeight(QFont::DemiBold);
        name->setFont(font);
        row->addWidget(name);
        row->addStretch(1);
        frameThrower_ = new QCheckBox(uiText("Enable"), panels);
        frameThrower_->setObjectName("screen.unicamSettings.enabled");
        // clicked isn't emitted when code changes the check mark, so refresh() setting the box
        // doesn't write the value to the model again. toggled would fire in both cases.
        connect(frameThrower_, &QCheckBox::clicked, this,
                [this](bool on) { GuidedPages::setFrameThrowerEnabled(vm(), on); });
        row->addWidget(frameThrower_);
        // The label and check box were created under `panels`; nesting their row here makes Qt
        // move them to the widget that holds `capture`.
        capture->addLayout(row);
        capture->addWidget(noteLabel(
            uiText("Overlays live video from a connected capture adapter. Most users leave this off."),
            panels));
        QVBoxLayout* wifi = nullptr;
        stack->addWidget(insetPanel(panels, &wifi, "wifiPanel"));
        auto* wifiTitle = new QLabel(uiText("Wi-Fi"), panels);
        // Reuses the font of the FrameThrower title so that the two panel headings match.
        wifiTitle->setFont(font);
        wifi->addWidget(wifiTitle);
        // Receives the context itself, so the page keeps no pointer to these rows and refresh()
        // doesn't touch them.
        auto* rows = new WiFiRows(context(), panels);
        rows->setObjectName("network.wifiConfig");
        wifi->addWidget(rows);
        wifi->addWidget(
            noteLabel(uiText("Optional. Fill in your Wi-Fi network so PiStorm can connect on boot. "
                             "Leave blank to set it up later."),
                      panels));
        return targetPart(
            uiText("PiStorm graphics run through the built-in VideoCore RTG automatically. The "
                   "only optional hardware here is the FrameThrower video capture overlay."),
            panels,
            uiText("PiStorm graphics are handled automatically by the built-in VideoCore RTG, so "
                   "there's no card to choose here. Add Wi-Fi details if you want it online from "
                   "the first boot."));
    }

    // Qt's parent chain owns these widgets. The part builders set all the pointers during
    // construction, whichever target is selected.
    QWidget* classic_;
    QWidget* pistorm_;
    ChoiceBox* machine_;
    ChoiceBox* accelerator_;
    ChoiceBox* rtg_;
    ChoiceBox* network_;
    QCheckBox* frameThrower_;
    // Row titles in allCases order, filled once by classicPart() and never changed afterwards.
    QStringList machineTitles_, acceleratorTitles_, networkTitles_;
    // The cards behind the rows of rtg_, in the same order. refresh() replaces both together; the
    // list is empty until the classic target is first shown.
    std::vector<ClassicRTGCard> rtgCards_;
};

} // namespace

// The page belongs to `parent`, which deletes it along with its other children.
QWidget* makeHardwarePage(GuidedBuild& guided, QWidget* parent) {
    return new HardwarePage(guided, parent);
}

} // namespace Orvane

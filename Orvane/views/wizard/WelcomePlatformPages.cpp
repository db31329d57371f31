// The first two pages: what the guided build is and what to have at hand, and what the image is
// built for.

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Orvane/core/buildscreen/BuildScreenContext.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/core/wizard/GuidedBuild.hpp"
#include "Orvane/core/wizard/GuidedPages.hpp"
#include "Orvane/views/buildscreen/SegmentedControl.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"
#include "Orvane/views/wizard/WizardBlocks.hpp"
#include "Orvane/views/wizard/WizardPages.hpp"

namespace Orvane {

using namespace BuildKit;

namespace {

// Fixed text only: no widget here writes to the model or shows a value from it, which is why
// refresh() is empty.
class WelcomePage : public GuidedPage {
public:
    WelcomePage(GuidedBuild& guided, QWidget* parent) : GuidedPage(guided, parent) {
        setObjectName("page.welcome");
        addHeader(uiText("Let's build your Amiga disk image"),
                  uiText("This guide walks you through every choice one step at a time. You can go back at "
                         "any point, and nothing is written until the final step."));
        QVBoxLayout* content = nullptr;
        column()->addWidget(insetPanel(this, &content));
        auto* ready = new QLabel(uiText("Before you start, have these ready:"), this);
        QFont font = scaledFont(ready->font(), 0.95);
        font.setWeight(QFont::DemiBold);
        ready->setFont(font);
        content->addWidget(ready);
        for (const char* item :
             {"A Kickstart ROM file (.rom) — needed for PiStorm; optional for Classic Amiga and emulators.",
              "AmigaOS install media: a folder of ADF disk images, or an AmigaOS 3.2 / 3.9 CD ISO.",
              "Optionally, an SD or CF card if you want to write the result straight to media."})
            content->addWidget(checklistRow(uiText(item), this));
        content->addWidget(
            noteLabel(uiText("These files are not bundled for legal reasons — you supply your own."), this));
        addTip(uiText(
            "Don't worry about getting every choice perfect — most steps have sensible defaults and "
            "clear tips like this one. You can go **Back** at any time, and nothing is written to disk "
            "until you confirm at the end."));
        follow();
    }
    void refresh() override {}
};

// Clicks go to the model and the display is set in refresh(); the handlers here mark nothing
// themselves. The emulator group is built once and hidden unless the emulator platform is chosen.
class PlatformPage : public GuidedPage {
public:
    PlatformPage(GuidedBuild& guided, QWidget* parent) : GuidedPage(guided, parent) {
        setObjectName("page.platform");
        addHeader(uiText("What are you building for?"),
                  uiText("Pick the system this image will run on. This determines the rest of the options."));
        auto* cards = new QWidget(this);
        auto* stack = new QVBoxLayout(cards);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(10);
        for (const auto& choice : GuidedPages::platformChoices()) {
            // A named string, since OptionCard takes a char pointer. Its constructor copies the
            // text into the object name, so the string may go at the end of the pass.
            const std::string name = "platform." + rawString(choice.platform);
            auto* card = new OptionCard(choice.symbol, uiText(choice.title), uiText(choice.detail), cards,
                                        name.c_str());
            // Copied so that the click handler, which runs long after the loop, holds the value
            // and not a reference to the loop's entry.
            const TargetPlatform platform = choice.platform;
            connect(card, &QPushButton::clicked, this,
                    [this, platform] { GuidedPages::choosePlatform(context(), platform); });
            stack->addWidget(card);
            cards_.emplace_back(platform, card);
        }
        column()->addWidget(cards);

        // Made without a parent; fieldGroup() below takes it over.
        auto* emulator = new QWidget;
        auto* inner = new QVBoxLayout(emulator);
        inner->setContentsMargins(0, 0, 0, 0);
        inner->setSpacing(8);
        profile_ = new SegmentedControl(emulator);
        profile_->setObjectName("hardware.emulatorProfile");
        QStringList profiles;
        for (const auto& entry : allCases<EmulatorProfile>())
            profiles << QString::fromStdString(GuidedPages::emulatorSegmentLabel(entry.value));
        profile_->setSegments(profiles, -1);
        // Segments were added in allCases order, so the index finds the profile in the same list.
        connect(profile_, &SegmentedControl::chosen, this, [this](int index) {
            GuidedPages::chooseEmulatorProfile(context(), allCases<EmulatorProfile>()[size_t(index)].value);
        });
        inner->addWidget(profile_, 0, Qt::AlignLeft);
        // Label and control share one widget so that refresh() can hide them together.
        cpuRow_ = new QWidget(emulator);
        auto* cpuLine = new QHBoxLayout(cpuRow_);
        cpuLine->setContentsMargins(0, 0, 0, 0);
        cpuLine->addWidget(new QLabel(uiText("CPU"), cpuRow_));
        cpu_ = new SegmentedControl(cpuRow_);
        cpu_->setObjectName("hardware.emulatorCPU");
        QStringList cpus;
        for (const auto& entry : allCases<EmulatorCPU>())
            cpus << QString::fromStdString(displayName(entry.value));
        cpu_->setSegments(cpus, -1);
        connect(cpu_, &SegmentedControl::chosen, this,
                [this](int index) { vm().setEmulatorCPU(allCases<EmulatorCPU>()[size_t(index)].value); });
        cpuLine->addWidget(cpu_);
        cpuLine->addStretch(1);
        inner->addWidget(cpuRow_);
        // Has no text yet, because the label depends on the profile and is set in refresh().
        rtg_ = new QCheckBox(emulator);
        rtg_->setObjectName("hardware.emulatorEnableRTG");
        // clicked is sent for user clicks but not when code sets the check mark, so refresh() does
        // not write the value back to the model.
        connect(rtg_, &QCheckBox::clicked, this, [this](bool on) { vm().setEmulatorRTG(on); });
        inner->addWidget(rtg_);
        // fieldGroup() makes a note label only for non-empty text. The single space makes sure
        // that the label exists, and refresh() fills in the note for the profile.
        emulatorGroup_ = fieldGroup(uiText("Emulator"), QStringLiteral(" "), emulator, this, "emulatorGroup");
        note_ = emulatorGroup_->findChild<QLabel*>("fieldGroupNote");
        column()->addWidget(emulatorGroup_);
        addTip(uiText(
            "Not sure? Pick **Classic Amiga** if you're putting a CF/SD card into a real Amiga, "
            "**PiStorm / Emu68** if you have a PiStorm accelerator fitted, or **Emulators** to run the "
            "image on a PC or MiSTer."));
        follow();
    }

    void refresh() override {
        const auto& hardware = vm().sectionHardware();
        // Each card is told whether it is the chosen one, which also clears the card chosen
        // before; an unchanged card returns early in setSelected().
        for (const auto& [platform, card] : cards_)
            card->setSelected(hardware.targetPlatform == platform);
        const bool emulator = hardware.targetPlatform == TargetPlatform::emulator;
        setShown(emulatorGroup_, emulator);
        // The controls below are hidden now and keep their old state; they are brought up to date
        // when refresh() runs with the emulator platform chosen.
        if (!emulator)
            return;
        // Casts the enum to a segment index, while the handlers go from index to enum through
        // allCases. This holds only while the enum values count from 0 in allCases order; the CPU
        // control depends on the same.
        profile_->setSelected(int(hardware.emulatorProfile));
        // The CPU choice is not offered for the mister profile, though the stored CPU is left as
        // it is.
        setShown(cpuRow_, hardware.emulatorProfile != EmulatorProfile::mister);
        cpu_->setSelected(int(hardware.emulatorCPU));
        rtg_->setText(QString::fromStdString(GuidedPages::rtgSwitchLabel(hardware.emulatorProfile)));
        setChecked(rtg_, hardware.emulatorEnableRTG);
        if (note_)
            setLabelText(note_, QString::fromStdString(GuidedPages::emulatorNote(hardware.emulatorProfile)));
    }

private:
    // Pairs each card with its platform so that refresh() can compare it with the stored one.
    std::vector<std::pair<TargetPlatform, OptionCard*>> cards_;
    QFrame* emulatorGroup_;
    QLabel* note_ = nullptr;
    SegmentedControl* profile_;
    QWidget* cpuRow_;
    SegmentedControl* cpu_;
    QCheckBox* rtg_;
};

} // namespace

// Ownership of the new page goes to parent; without one the caller has to delete it.
QWidget* makeWelcomePage(GuidedBuild& guided, QWidget* parent) {
    return new WelcomePage(guided, parent);
}

// Same ownership as makeWelcomePage().
QWidget* makePlatformPage(GuidedBuild& guided, QWidget* parent) {
    return new PlatformPage(guided, parent);
}

} // namespace Orvane

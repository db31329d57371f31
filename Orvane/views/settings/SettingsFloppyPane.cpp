/*
 * Builds the floppy settings from two local helpers, one for stepped numbers and one for menus of
 * numbers, together with the inherited toggles and text choices. Data runs in a loop: a click
 * reads or writes the store, and refresh callbacks bring the stored value back to the labels,
 * buttons and menus. No control keeps a value of its own that could drift from the store. Limits
 * come from SettingsPaneRules, so the handlers and the greyed buttons follow the same rule.
 */
#include "Orvane/views/settings/SettingsFloppyPane.hpp"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include "Orvane/core/settings/FloppyOptions.hpp"
#include "Orvane/core/settings/SettingsPaneRules.hpp"
#include "Orvane/core/settings/SettingsPanes.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"

namespace Orvane {

namespace {

using SettingsPaneRules::StepperRange;

} // namespace

// The two lambdas are defined inside the constructor because they need the pane's store and
// refresh list. The callbacks they register live on after the constructor, so those callbacks copy
// what they use.
SettingsFloppyPane::SettingsFloppyPane(SettingsContext context, QWidget* parent)
    : SettingsPaneWidget(std::move(context), parent) {
    using namespace FloppyPaneSettings;

    // A label with the value and a pair of step buttons; a value stored outside the range by other
    // means is shown as it is, and a step from it lands inside the range.
    const auto addStepper = [this](QVBoxLayout* section, const WholeSetting& setting, const char* label,
                                   const StepperRange& range) {
        // The row is named after the setting's key, while its children are named "value", "down"
        // and "up" in each stepper. To find one button, look up the row first and then the child.
        auto* row = new QWidget(this);
        row->setObjectName(QString::fromUtf8(setting.key));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* text = new QLabel(row);
        text->setObjectName(QStringLiteral("value"));
        auto* down = new QToolButton(row);
        down->setObjectName(QStringLiteral("down"));
        down->setText(QStringLiteral("−"));
        auto* up = new QToolButton(row);
        up->setObjectName(QStringLiteral("up"));
        up->setText(QStringLiteral("+"));
        line->addWidget(text);
        line->addWidget(down);
        line->addWidget(up);
        line->addStretch(1);
        section->addWidget(row);
        // One handler serves both buttons, with -1 or 1 as the direction. The direction is
        // captured with an initialiser because a structured binding cannot be captured plainly
        // before C++20.
        for (auto [button, direction] : {std::pair{down, -1}, std::pair{up, 1}}) {
            connect(button, &QToolButton::clicked, this, [this, setting, range, direction = direction] {
                // The value is read again at the click and not taken from the label, so a change
                // made elsewhere since the last refresh is not overwritten with a step from an old
                // number. At the end of the range nothing is written.
                const int64_t value = setting.read(defaults());
                if (SettingsPaneRules::canStep(value, direction, range))
                    setting.write(defaults(), SettingsPaneRules::stepped(value, direction, range));
            });
        }
        // The label is captured as a bare pointer, so callers must pass text that outlives the
        // pane, such as a string literal. The setting and the range are copied.
        onRefresh([this, text, down, up, setting, label, range] {
            const int64_t value = setting.read(defaults());
            // The number replaces %1 after translation: "Revolutions per track: %1" with 3 stored
            // reads "Revolutions per track: 3".
            text->setText(uiText(label).arg(value));
            // Each direction is tested separately, so at the upper end just the plus button turns
            // grey.
            down->setEnabled(SettingsPaneRules::canStep(value, -1, range));
            up->setEnabled(SettingsPaneRules::canStep(value, 1, range));
        });
    };

    QVBoxLayout* device = addSection("Device", "cable.connector");
    auto* deviceForm = new QFormLayout;
    // Pairs of shown text and stored text. The fallback index 0 used below must be the row of
    // Auto-detect, so that kind has to stay first in allFloppyDeviceKinds.
    std::vector<std::pair<QString, QString>> kinds;
    for (const FloppyDeviceKind kind : allFloppyDeviceKinds) {
        const QString raw = rawValue(kind);
        // The last branch catches any kind that is neither of the first two; a new kind needs a
        // branch of its own or it would be listed as DrawBridge.
        kinds.emplace_back(kind == FloppyDeviceKind::autoDetect     ? uiText("Auto-detect")
                           : kind == FloppyDeviceKind::greaseweazle ? QStringLiteral("Greaseweazle")
                                                                    : QStringLiteral("DrawBridge"),
                           raw);
    }
    // Any other stored text auto-detects, so it shows as "Auto-detect".
    deviceForm->addRow(uiText("Hardware"), boundChoice(deviceKind, kinds, 0));
    device->addLayout(deviceForm);
    device->addWidget(caption(uiText(
        "Auto-detect probes the selected port for a DrawBridge first, then a Greaseweazle. Bus type, drive "
        "unit "
        "and revolutions below apply to the Greaseweazle only; DrawBridge is single-drive and reads a fixed "
        "number of revolutions.")));

    QVBoxLayout* drive = addSection("Drive", "opticaldiscdrive");
    auto* driveForm = new QFormLayout;
    // Works with stored numbers, where boundChoice works with stored texts. The number travels as
    // item data, so the order of the menu has no effect on what is stored.
    const auto wholeChoice = [this](const WholeSetting& setting,
                                    const std::vector<std::pair<QString, int64_t>>& choices) {
        auto* box = new QComboBox(this);
        box->setObjectName(QString::fromUtf8(setting.key));
        for (const auto& [shown, value] : choices)
            box->addItem(shown, QVariant::fromValue<qlonglong>(value));
        // activated fires when the user picks an entry and not on setCurrentIndex, so a refresh
        // cannot write to the store.
        connect(box, &QComboBox::activated, this, [this, box, setting](int index) {
            setting.write(defaults(), box->itemData(index).toLongLong());
        });
        // The number is wrapped as the same type that was put into the items, so findData compares
        // like with like. With drive unit 5 stored it finds nothing and returns -1.
        onRefresh([this, box, setting] {
            const QSignalBlocker quiet(box);
            // A stored number that is no choice shows none selected and stays as stored.
            box->setCurrentIndex(box->findData(QVariant::fromValue<qlonglong>(setting.read(defaults()))));
        });
        return box;
    };
    // Position and stored number differ here: picking Shugart, at index 0, writes 2, and a stored
    // 1 selects the second entry.
    driveForm->addRow(uiText("Bus type"), wholeChoice(busType, {{uiText("Shugart (real Amiga drives)"), 2},
                                                                {uiText("IBM/PC"), 1}}));
    driveForm->addRow(uiText("Drive unit"), wholeChoice(driveUnit, {{"0", 0}, {"1", 1}, {"2", 2}}));
    // Density is stored as text, so it uses boundChoice, with index 0, DD, as the fallback.
    driveForm->addRow(
        uiText("Default density"),
        boundChoice(defaultDensity, {{uiText("DD (880K)"), "dd"}, {uiText("HD (1.76M)"), "hd"}}, 0));
    drive->addLayout(driveForm);
    drive->addWidget(caption(uiText("If reads fail with “noTrk0”, the drive isn’t being selected — try the "
                                    "other bus type, or drive unit 1 "
                                    "(PC drives on a twisted 34-pin cable usually answer as unit 1).")));

    QVBoxLayout* reliability = addSection("Read Reliability", "arrow.clockwise");
    // The text must contain %1, or the current number would not appear in the row.
    addStepper(reliability, revolutions, "Revolutions per track: %1", SettingsPaneRules::revolutionsRange);
    addStepper(reliability, trackRetries, "Extra track re-reads: %1", SettingsPaneRules::trackRetriesRange);
    reliability->addWidget(
        caption(uiText("More revolutions and re-reads recover marginal/worn disks at the cost "
                       "of speed.")));

    QVBoxLayout* write = addSection("Write", "square.and.pencil");
    addToggle(write, verifyWrites, "Verify each track after writing",
              uiText("Reads each track back after writing to confirm it. Recommended; roughly doubles write "
                     "time."));

    QVBoxLayout* timing = addSection("Timing", "timer");
    addStepper(timing, motorSpinUpMs, "Motor spin-up wait: %1 ms", SettingsPaneRules::motorSpinUpRange);
    addStepper(timing, settleMs, "Head settle after seek: %1 ms", SettingsPaneRules::settleRange);
    auto* reset = new QPushButton(uiText("Reset to Defaults"), this);
    reset->setObjectName(QStringLiteral("timingReset"));
    reset->setFont(scaledFont(reset->font(), 0.85));
    timing->addWidget(reset, 0, Qt::AlignLeft);
    // The two timing labels are not set here; their text comes from the refresh callbacks that
    // addStepper registered.
    connect(reset, &QPushButton::clicked, this, [this] { resetTiming(defaults()); });
    timing->addWidget(
        caption(uiText("Increase these for older or sluggish drives that mis-read the first tracks.")));
    finish();
}

} // namespace Orvane

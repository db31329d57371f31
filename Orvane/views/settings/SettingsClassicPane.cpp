/*
 * Fills the settings pane for Classic builds in one pass inside the constructor: each section gets
 * its controls, and the controls are bound to stored settings through the inherited helpers. State
 * that depends on a stored value, such as the warning markers and the greyed A314 fields, is
 * worked out in callbacks handed to onRefresh, so it follows the store and not the last click. The
 * two reset buttons write to that same store and touch no widget themselves. finish() comes last,
 * once the sections and callbacks exist.
 */
#include "Orvane/views/settings/SettingsClassicPane.hpp"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Orvane/core/settings/SettingsPaneRules.hpp"
#include "Orvane/core/settings/SettingsPanes.hpp"
#include "Orvane/views/buildscreen/Symbols.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"

namespace Orvane {

namespace {

// The caller still has to place the button in a layout and connect it; the parent owns it. The
// object name tells the two reset buttons apart, since both show the same text. The font is scaled
// from the button's own font, so it follows the application font.
QPushButton* resetButton(QWidget* parent, const char* name) {
    auto* button = new QPushButton(uiText("Reset to Defaults"), parent);
    button->setObjectName(QString::fromUtf8(name));
    button->setFont(scaledFont(button->font(), 0.85));
    return button;
}

} // namespace

// The context is moved into the base class before the body runs, so the body must not read the
// parameter. Stored values are reached through defaults() instead.
SettingsClassicPane::SettingsClassicPane(SettingsContext context, QWidget* parent)
    : SettingsPaneWidget(std::move(context), parent) {
    using namespace ClassicPaneSettings;

    QVBoxLayout* network = addSection("Network", "network");
    addToggle(
        network, networkAtBootSetting, "Bring the network up at boot",
        uiText("On by default, for builds with a network card and a Roadshow stack. The interface is "
               "written to DEVS:NetInterfaces/Ethernet (device, unit 0, DHCP) and raised by "
               "S:Network-Startup a few seconds after boot, detached — so a machine with no cable plugged "
               "in still boots normally. Turn this off to connect by hand instead, with the Online icon "
               "in the dock."));

    QVBoxLayout* vampire = addSection("Vampire / Apollo", "sdcard");
    addToggle(
        vampire, vampireSDAutoMount, "Install SD card support on Vampire builds (auto-mount SD0:)",
        uiText("On by default: builds with an Apollo 68080 accelerator or the Vampire SAGA RTG card get the "
               "Apollo-Team sagasd.device driver and an SD0: DOSDriver that auto-mounts at boot — a "
               "FAT-formatted card in the board's (micro)SD slot just appears on Workbench. The second "
               "slot stays available as SD1: via Storage/DOSDrivers. Turn this off to build without the "
               "SD driver."));
    vampire->addWidget(divider());
    addToggle(
        vampire, vampireApolloTools, "Stage Apollo Kickstart tools (ApolloControl, ApolloMap, ApolloFlash)",
        uiText("On by default: Vampire builds get the Apollo-Team board tools in C:, and the selected "
               "Kickstart ROM is staged as SYS:Apollo/kick.rom. Vampire boards usually ship without a "
               "Kickstart flashed — run `ApolloMap SYS:Apollo/kick.rom` on the Amiga to soft-kick it, or "
               "ApolloFlash to flash it permanently (the right procedure depends on your core revision). "
               "Nothing runs automatically at boot."));

    QVBoxLayout* controller = addSection("Controller Compatibility", "externaldrive.badge.questionmark");
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(10);
    // One row per entry, so another controller value needs a new pair here and no new layout code.
    // The pointers refer to the setting objects themselves, not to copies.
    const std::pair<const char*, const TextSetting*> controllerFields[] = {
        {"Controller MaxTransfer", &classicMaxTransfer}, {"Controller Mask", &classicMask}};
    int row = 0;
    for (const auto& [label, setting] : controllerFields) {
        auto* title = new QLabel(uiText(label), this);
        title->setMinimumWidth(140);
        title->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The fallback text is the field's placeholder here and the reference value for the
        // warning below, so both stay in step when a default changes.
        QLineEdit* field = boundField(*setting, QString::fromUtf8(setting->fallback));
        field->setFixedWidth(140);
        auto* marker = new QLabel(this);
        // The name is built from the setting's key, which gives each row's marker a name of its
        // own: a key "k" gives "k.marker".
        marker->setObjectName(QString::fromUtf8(setting->key) + QStringLiteral(".marker"));
        marker->setPixmap(symbolIcon("exclamationmark.triangle.fill").pixmap(16, 16));
        grid->addWidget(title, row, 0);
        grid->addWidget(field, row, 1);
        grid->addWidget(marker, row, 2);
        // The callback outlives the loop and the local table, so it carries its own copy of the
        // setting.
        const TextSetting bound = *setting;
        onRefresh([this, marker, bound] {
            // The result is optional: a text means there is something to warn about, no value
            // means the field is fine.
            const auto problem = SettingsPaneRules::controllerValueWarning(bound.read(defaults()),
                                                                           QString::fromUtf8(bound.fallback));
            marker->setVisible(problem.has_value());
            // Without a problem the tooltip is set to an empty string, so an earlier warning does
            // not linger on the hidden marker.
            marker->setToolTip(problem.value_or(QString()));
        });
        ++row;
    }
    // Column 3 holds nothing and takes the spare width, which keeps label, field and marker
    // together on the left.
    grid->setColumnStretch(3, 1);
    controller->addLayout(grid);
    QPushButton* controllerReset = resetButton(this, "controllerReset");
    controller->addWidget(controllerReset, 0, Qt::AlignLeft);
    // Passes the store, not the fields, so the reset does not depend on what the two fields show
    // at that moment.
    connect(controllerReset, &QPushButton::clicked, this, [this] { resetController(defaults()); });
    controller->addWidget(
        caption(uiText("Applied to every Classic partition. Leave these at the defaults unless "
                       "a specific controller or ROM such as GuruROM recommends different "
                       "values.")));

    QVBoxLayout* services = addSection("A314 Services", "externaldrive");
    addToggle(
        services, a314PiDriveAutoMount, "Auto-mount PiDrive (PI0:) after boot",
        uiText("Enabled by default. Turn this off if you want to mount PI0: manually while keeping the rest "
               "of the A314 driver bundle installed."));

    QVBoxLayout* optional = addSection("A314 Optional Config", "cable.connector");
    QCheckBox* writeConfig =
        addToggle(optional, a314ConfigEnabled, "Write DEVS:a314.config",
                  uiText("Disabled means the build keeps using the driver defaults and does not write "
                         "DEVS:a314.config."));
    // Labels and fields share one container so that a single setEnabled call greys them together,
    // as Qt disables children with their parent. The reset button stays outside it and can be
    // clicked while the config is off.
    auto* a314Fields = new QWidget(this);
    auto* a314Grid = new QGridLayout(a314Fields);
    a314Grid->setContentsMargins(0, 0, 0, 0);
    a314Grid->setHorizontalSpacing(14);
    a314Grid->setVerticalSpacing(10);
    const std::tuple<const char*, const TextSetting*, int> a314Rows[] = {
        {"Clockport Address", &a314ClockportAddress, 140}, {"Interrupt", &a314Interrupt, 80}};
    // The counter is shared with the controller grid, which left it at 2. Without this line the
    // A314 grid would start at row 2.
    row = 0;
    for (const auto& [label, setting, width] : a314Rows) {
        auto* title = new QLabel(uiText(label), a314Fields);
        title->setMinimumWidth(140);
        title->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        QLineEdit* field = boundField(*setting, QString::fromUtf8(setting->fallback));
        field->setFixedWidth(width);
        a314Grid->addWidget(title, row, 0);
        a314Grid->addWidget(field, row, 1, Qt::AlignLeft);
        ++row;
    }
    a314Grid->setColumnStretch(2, 1);
    optional->addWidget(a314Fields);
    // The state is taken from the checkbox, not from the store, so the checkbox must already show
    // the stored value when this runs. Greying the fields leaves their text as it is.
    onRefresh([a314Fields, writeConfig] { a314Fields->setEnabled(writeConfig->isChecked()); });
    QPushButton* a314Reset = resetButton(this, "a314Reset");
    optional->addWidget(a314Reset, 0, Qt::AlignLeft);
    connect(a314Reset, &QPushButton::clicked, this, [this] { resetA314(defaults()); });
    optional->addWidget(
        caption(uiText("This only affects Classic builds that use Clockport Pi Interface (A314). "
                       "Defaults are ClockportAddress D80001 and Interrupt 6.")));
    // Keep new sections and refresh callbacks above this call.
    finish();
}

} // namespace Orvane

/*
 * Lays out the MiSTer settings and keeps the choices, notes and markers in line with the stored
 * values. A click on a radio button writes a short text to the store. A shared refresh callback
 * reads both choices back, checks the matching buttons, shows one note per choice and greys the
 * Minimig network choice under BigMig. The address rows each have a callback of their own that
 * shows or hides a marker. The button ids link the tables, the click handlers and the refresh, so
 * these three must change together.
 */
#include "Orvane/views/settings/SettingsEmulatorsPane.hpp"

#include <QButtonGroup>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "Orvane/core/settings/SettingsPaneRules.hpp"
#include "Orvane/core/settings/SettingsPanes.hpp"
#include "Orvane/views/buildscreen/Symbols.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"

namespace Orvane {

// The two readers below are small lambdas over the store. They keep the question of which case
// applies in one place, and the refresh callback copies them.
SettingsEmulatorsPane::SettingsEmulatorsPane(SettingsContext context, QWidget* parent)
    : SettingsPaneWidget(std::move(context), parent) {
    using namespace EmulatorsPaneSettings;

    // A stored text that is no case reads as the first case, as the build reads it.
    const auto readCore = [this] { return misterCore.read(defaults()) == QLatin1String("bigmig"); };
    // The comparison is exact: "ppp" gives true, while "a2065", "PPP" or an empty text gives false
    // and so selects the A2065.
    const auto readPPP = [this] { return misterNetwork.read(defaults()) == QLatin1String("ppp"); };

    QVBoxLayout* core = addSection("MiSTer Core", "cpu");
    // The group makes these buttons exclusive among themselves and gives them the ids used for
    // reading and writing.
    auto* coreGroup = new QButtonGroup(this);
    auto* coreRow = new QHBoxLayout;
    coreRow->addWidget(new QLabel(uiText("Core"), this));
    const std::pair<const char*, const char*> cores[] = {{"Minimig", "minimig"}, {"BigMig", "bigmig"}};
    // Ids follow the table order: minimig gets 0 and bigmig 1. The click handler and the refresh
    // both test for 1, so reordering the table without changing them would swap the meaning of the
    // buttons.
    int id = 0;
    for (const auto& [shown, raw] : cores) {
        auto* button = new QRadioButton(QString::fromUtf8(shown), this);
        button->setObjectName(QStringLiteral("emu68.misterCore.") + QString::fromUtf8(raw));
        coreGroup->addButton(button, id++);
        coreRow->addWidget(button);
    }
    coreRow->addStretch(1);
    core->addLayout(coreRow);
    // idClicked comes from a click and not from setChecked, so showing a stored choice does not
    // write it back. An unknown stored text therefore stays until the user picks a core.
    connect(coreGroup, &QButtonGroup::idClicked, this,
            [this](int which) { misterCore.write(defaults(), which == 1 ? "bigmig" : "minimig"); });
    // One note per choice, the other hidden: a label whose text grows by lines would keep the
    // height it was first laid out with.
    QLabel* minimigNote = caption(uiText("The official Minimig-AGA core."));
    QLabel* bigmigNote = caption(uiText(
        "BigMig (the MiSTer core of the Emu68-A9 project): the Minimig chipset driven by the Emu68-A9 JIT. "
        "Its "
        "network is the ZZ9000 network function (OSD System → Zorro Boards → ZZ9000 Network = ON), and it "
        "reaches the LAN only through the MiSTer's wired port — a MiSTer on WiFi needs the workaround in the "
        "handbook. Its RTG is the ZZ9000 too. Orvane takes BigMig's own drivers from its guest disk (release "
        "20261019): ZZ9000Net.device, and with RTG on ZZ9000.card, bigmigAHI and the MHI library. The 3D "
        "drivers still come from Install on the guest disk."));
    // Both notes carry the same object name, so a lookup by name finds two labels; visibility
    // tells which one applies.
    for (QLabel* note : {minimigNote, bigmigNote}) {
        note->setObjectName(QStringLiteral("misterCoreNote"));
        core->addWidget(note);
    }

    QVBoxLayout* network = addSection("MiSTer Network", "network");
    // The radio buttons and their heading sit in a box of their own, so they can be greyed as a
    // whole while the notes, the boot toggle and the address fields below stay enabled.
    auto* networkBox = new QWidget(this);
    auto* networkColumn = new QVBoxLayout(networkBox);
    networkColumn->setContentsMargins(0, 0, 0, 0);
    networkColumn->addWidget(new QLabel(uiText("Minimig network"), networkBox));
    auto* networkGroup = new QButtonGroup(this);
    const std::pair<const char*, const char*> networks[] = {{"A2065 Ethernet", "a2065"},
                                                            {"PPP over serial", "ppp"}};
    // The counter stands at 2 after the core buttons. Without the reset the network buttons would
    // get the ids 2 and 3, and button(0) in the refresh would return null.
    id = 0;
    for (const auto& [shown, raw] : networks) {
        auto* button = new QRadioButton(uiText(shown), networkBox);
        button->setObjectName(QStringLiteral("emu68.misterNetwork.") + QString::fromUtf8(raw));
        networkGroup->addButton(button, id++);
        networkColumn->addWidget(button);
    }
    network->addWidget(networkBox);
    // Id 1 is PPP, and the other id stores "a2065", so a click leaves one of the two known texts
    // in the store.
    connect(networkGroup, &QButtonGroup::idClicked, this,
            [this](int which) { misterNetwork.write(defaults(), which == 1 ? "ppp" : "a2065"); });
    QLabel* a2065Note = caption(uiText(
        "The default: the core's emulated A2065 Zorro II Ethernet card, about 40 times faster than PPP and "
        "up at boot. Needs Minimig 20260823 or newer. In the MiSTer OSD set System → Ethernet (eth0, eth1, "
        "macvlan or tap0) and choose Save configuration, or a reload turns it off again."));
    QLabel* pppNote = caption(
        uiText("PPP over the serial port at 115200 baud, for Minimig releases without the A2065. Set the "
               "MiSTer OSD to UART Mode = PPP, Baud = 115200, and start the link by hand (S:Ethernet)."));
    for (QLabel* note : {a2065Note, pppNote}) {
        note->setObjectName(QStringLiteral("misterNetworkNote"));
        network->addWidget(note);
    }
    // Captures by value, because the locals are gone when the callback runs later. With "bigmig"
    // and "ppp" stored, button 1 is checked in both groups, the BigMig note and the PPP note show,
    // and the network box is grey.
    onRefresh([=] {
        const bool bigmig = readCore();
        const bool ppp = readPPP();
        {
            // The blockers silence the groups while the stored choice is put on the buttons, and
            // the inner scope releases them before the notes are updated.
            const QSignalBlocker quietCore(coreGroup);
            coreGroup->button(bigmig ? 1 : 0)->setChecked(true);
            const QSignalBlocker quietNetwork(networkGroup);
            networkGroup->button(ppp ? 1 : 0)->setChecked(true);
        }
        minimigNote->setVisible(!bigmig);
        bigmigNote->setVisible(bigmig);
        // This greys the choice and does not change it: the stored network survives a switch to
        // BigMig and applies again when Minimig is picked.
        networkBox->setEnabled(!bigmig);
        a2065Note->setVisible(!ppp);
        pppNote->setVisible(ppp);
    });
    network->addWidget(divider());
    addToggle(
        network, networkAtBootSetting, "Bring the network up at boot",
        uiText("A2065 and BigMig: the interface is added from S:User-Startup before rovik and the clock "
               "sync. PPP is always started by hand."));
    network->addWidget(divider());
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(8);
    // The third text is a placeholder, a hint in an empty field, and is not written to the store.
    // It can be an example address or a word such as "DHCP".
    const std::tuple<const char*, const TextSetting*, const char*> addressRows[] = {
        {"Address", &misterEthernetAddress, "DHCP"},
        {"Netmask", &misterEthernetNetmask, "255.255.255.0"},
        {"Gateway", &misterEthernetGateway, "192.168.1.1"},
        {"DNS server", &misterEthernetNameserver, "gateway"}};
    int row = 0;
    for (const auto& [label, setting, placeholder] : addressRows) {
        auto* title = new QLabel(uiText(label), this);
        title->setMinimumWidth(90);
        title->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        QLineEdit* field = boundField(*setting, uiText(placeholder));
        field->setFixedWidth(160);
        auto* marker = new QLabel(this);
        marker->setObjectName(QString::fromUtf8(setting->key) + QStringLiteral(".marker"));
        marker->setPixmap(symbolIcon("exclamationmark.triangle.fill").pixmap(16, 16));
        // The tooltip is fixed because there is one thing to report; the refresh below just shows
        // or hides the marker.
        marker->setToolTip(uiText("Not an IPv4 address"));
        grid->addWidget(title, row, 0);
        grid->addWidget(field, row, 1);
        grid->addWidget(marker, row, 2);
        const TextSetting bound = *setting;
        onRefresh([this, marker, bound] {
            // Each field is judged by its own text. Whether the gateway fits the address and
            // netmask is not compared here, and the callback leaves the stored text alone.
            marker->setVisible(SettingsPaneRules::marksIPv4Field(bound.read(defaults())));
        });
        ++row;
    }
    // The empty fourth column takes the spare width and keeps the rows on the left.
    grid->setColumnStretch(3, 1);
    network->addLayout(grid);
    network->addWidget(caption(
        uiText("Leave the address empty for DHCP — right for a MiSTer with a cable (OSD Ethernet = eth0 or "
               "macvlan). A "
               "MiSTer on WiFi can only use tap0, which carries no DHCP: give the Amiga a free address on "
               "your LAN and "
               "your router as gateway, and set up tap0 on the MiSTer as the networking guide describes.")));

    // The build target is not checked here, so the caption at the end of the section has to tell
    // the user when these toggles count.
    QVBoxLayout* extras = addSection("Minimig Extras (MiSTer profile only)", "desktopcomputer");
    addToggle(extras, misterSharedFolderEnabled, "Enable SHARE: shared folder",
              uiText("Installs the official MiSTer shared-folder filesystem and mounts SHARE: at boot. The "
                     "Linux-side folder is /media/fat/Amiga/shared."));
    extras->addWidget(divider());
    addToggle(
        extras, misterMouseWheelEnabled, "Enable mouse wheel support",
        uiText("Installs the official WheelDriverAkiko payload and starts WheelDriver plus FreeWheel after "
               "Workbench loads."));
    extras->addWidget(caption(
        uiText("These extras apply only when the Emulators target is set to the MiSTer (Minimig) profile.")));
    // Called after the last section, when the widgets and refresh callbacks are in place.
    finish();
}

} // namespace Orvane

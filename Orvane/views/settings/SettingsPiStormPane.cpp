/*
 * Builds the whole pane in its constructor, section by section from top to bottom, and keeps no
 * state of its own. The controls are bound to their settings by the helpers of the base class,
 * which do all later reading and writing.
 */
#include "Orvane/views/settings/SettingsPiStormPane.hpp"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "Orvane/core/settings/SettingsPanes.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"

namespace Orvane {

SettingsPiStormPane::SettingsPiStormPane(SettingsContext context, QWidget* parent)
    : SettingsPaneWidget(std::move(context), parent) {
    using namespace PiStormPaneSettings;
    QVBoxLayout* network = addSection("Network", "network");
    // No pane is told of a change made here. Whatever else is bound to this key follows through
    // the change signal of the defaults, and this box follows in the same way.
    addToggle(network, networkAtBootSetting, "Bring the network up at boot",
              uiText("The same switch as in the Classic and Emulators panes."));

    QVBoxLayout* hardware = addSection("Hardware", "cpu");
    addToggle(hardware, mountEmu68BootDrive, "Show EMU68BOOT on Workbench at every boot",
              uiText("Assigns the FAT boot partition (EMU68BOOT:) when the Amiga starts. Off: the assign "
                     "is made when the partition is first opened."));
    addToggle(hardware, hasFloppy, "This Amiga has a floppy drive (DF0:)",
              uiText("Off: the built system avoids the DF0: requesters a missing drive causes at boot."));

    QVBoxLayout* boot = addSection("EMU68BOOT Partition", "internaldrive");
    auto* bootForm = new QFormLayout;
    // No `shown` function is passed, so the field displays the setting's own reading and not a
    // size worked out from it.
    bootForm->addRow(uiText("Size in MiB"), boundNumberField(fatPartitionMiB));
    boot->addLayout(bootForm);
    boot->addWidget(
        caption(uiText("The FAT partition the Raspberry Pi starts Emu68 from. 0 keeps 1024 MiB.")));

    QVBoxLayout* exchange = addSection("Exchange Partition", "arrow.left.arrow.right");
    addToggle(exchange, exchangePartition, "Add an EXCHANGE partition",
              uiText("A FAT partition that both the Amiga and this computer can read and write."));
    // The size field is not tied to the switch above: it stays editable while the switch is off,
    // and turning the switch off leaves the stored size alone.
    auto* exchangeForm = new QFormLayout;
    exchangeForm->addRow(uiText("Size in MiB"), boundNumberField(exchangePartitionMiB));
    exchange->addLayout(exchangeForm);

    QVBoxLayout* rgb = addSection("RGB2RTG", "display");
    // Only the path is stored; nothing is opened or unpacked here. Clear stores the empty text,
    // which brings "(none chosen)" back.
    addPathRow(
        rgb, rgb2rtgArchivePath, "RGB2RTG download", "(none chosen)", "Clear",
        {false, "", "", "", std::nullopt},
        uiText("The RGB2RTG archive or its unpacked folder, for systems whose boot-menu title asks for "
               "RGB2RTG."));

    QVBoxLayout* bundle = addSection("Boot Bundle", "arrow.down.circle");
    auto* bundleForm = new QFormLayout;
    // The second text of each pair is what gets stored, so the shown wording can change freely but
    // the stored words cannot. A stored "assets" selects index 1. A text that matches none selects
    // index 0, Auto, and stays stored until the user picks an entry.
    bundleForm->addRow(uiText("Emu68 boot files"),
                       boundChoice(emu68BootMode,
                                   {{uiText("Auto"), QStringLiteral("auto")},
                                    {uiText("From the assets folder"), QStringLiteral("assets")},
                                    {uiText("Download a release"), QStringLiteral("download")}},
                                   0));
    bundle->addLayout(bundleForm);
    bundle->addWidget(caption(uiText("Auto takes the Emu68 files of the assets folder when they are "
                                     "complete and downloads the newest release otherwise.")));
    // Independent of the choice above: the switch keeps its value and stays enabled whichever
    // source is selected.
    addToggle(bundle, emu68UsePrereleases, "Use Emu68 prereleases",
              uiText("Downloads the newest prerelease instead of the newest release. Systems that need "
                     "Emu68 1.1 get a prerelease either way."));
    auto* addressForm = new QFormLayout;
    // Stored after every edit, so the setting also passes through the unfinished forms of an
    // address being typed. Emptying the field stores the empty text.
    addressForm->addRow(uiText("Emu68 boot URL"),
                        boundField(emu68BootURLOverride, uiText("https://… (empty: the newest release)")));
    bundle->addLayout(addressForm);
    bundle->addWidget(
        caption(uiText("The address of an Emu68 archive to download instead of looking the release up, for "
                       "example while GitHub limits its release look-ups.")));
    // Has to follow the last section, as it closes the column and fills the controls bound above.
    finish();
}

} // namespace Orvane

/*
 * Lays out the build settings in three sections and ties each control to its stored value. Plain
 * switches and path rows are bound by the helpers of the base class. Controls that depend on
 * another value register a callback with onRefresh, which brings them in line with the stored
 * state. A pick in the time server list writes its value and then calls refresh(), so the
 * callbacks, not the handler, set what is shown. customServerChosen_ is the one piece of state
 * kept here beside the stored settings.
 */
#include "Orvane/views/settings/SettingsBuildPane.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "Orvane/core/settings/SettingsPaneRules.hpp"
#include "Orvane/core/settings/SettingsPanes.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"
#include "Orvane/core/updates/SoftwareUpdater.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"
#include "buildkit/model/NTPServers.hpp"

namespace Orvane {

namespace {

// Only builds the path to show in the caption: Qt returns the location whether or not the folder
// exists, and nothing here creates it.
QString userFilesFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/Assets/UserFiles/");
}

} // namespace

// The context is moved into the base class, so the parameter must not be read in the body. Since
// it also hides the base's accessor of the same name, the code below writes this->context().
SettingsBuildPane::SettingsBuildPane(SettingsContext context, QWidget* parent)
    : SettingsPaneWidget(std::move(context), parent) {
    using namespace BuildPaneSettings;
    namespace Rules = SettingsPaneRules;

    QVBoxLayout* behaviour = addSection("Build Behavior", "hammer");
    addToggle(
        behaviour, exposeInSysRoot, "Expose Aminet packages in SYS: root",
        uiText("Keeps SYS:Programs mirrored into SYS: for compatibility with scripts that expect package "
               "content at the volume root."));
    behaviour->addWidget(divider());
    QCheckBox* clock = addToggle(
        behaviour, syncClock, "Set the Amiga’s clock from the internet",
        uiText("Images with a network get sntp from Aminet and set the clock at boot and every hour, in this "
               "computer’s time zone with summer time. Most PiStorm and many classic Amigas have no working "
               "battery clock and otherwise start with an old date."));
    auto* serverRow = new QFormLayout;
    auto* servers = new QComboBox(this);
    servers->setObjectName(QStringLiteral("timeServer"));
    for (const auto& server : BuildKit::NTPServers::known()) {
        const QString host = QString::fromStdString(server.host);
        // The visible text carries host and note, while the item's data is the host alone. The
        // data is what the pick handler reads and what findData matches, so the notes can be
        // reworded freely.
        servers->addItem(host + QStringLiteral("  —  ") + uiText(server.note.c_str()), host);
    }
    // The separator goes in at the current end, so it must come before "Custom…" is added to stand
    // between the two.
    servers->insertSeparator(servers->count());
    // The tag marks this entry in the data, where the others have a host name; it is compared with
    // the selection below.
    servers->addItem(uiText("Custom…"), Rules::customTimeServerTag());
    serverRow->addRow(uiText("Time server"), servers);
    behaviour->addLayout(serverRow);
    QLineEdit* customServer = boundField(ntpServer, uiText("Server name or IP address"));
    customServer->setObjectName(QStringLiteral("emu68.ntpServer"));
    behaviour->addWidget(customServer);
    QLabel* serverWarning = warning({});
    serverWarning->setObjectName(QStringLiteral("timeServerWarning"));
    behaviour->addWidget(serverWarning);
    // activated fires only when the user picks an entry, not when the refresh callback sets the
    // index, so a refresh can't be taken for a choice.
    connect(servers, &QComboBox::activated, this, [this, servers](int index) {
        const auto pick = Rules::pickTimeServer(servers->itemData(index).toString());
        // Remembered apart from the stored server: right after "Custom…" is picked, the stored
        // value may still be a listed host and would not show that the user wants the field. It
        // must be set before refresh(), which reads it.
        customServerChosen_ = pick.customChosen;
        // A pick without a server to store leaves the saved one as it is.
        if (pick.storeServer)
            ntpServer.write(defaults(), *pick.storeServer);
        refresh();
    });
    onRefresh([this, servers, customServer, serverWarning, clock] {
        const QString stored = ntpServer.read(defaults());
        const QString selection = Rules::timeServerSelection(stored, customServerChosen_);
        {
            // Keeps the list silent while its index is set from code. The braces end the blocking
            // straight after.
            const QSignalBlocker quiet(servers);
            // findData gives -1 when no entry matches, which leaves the list with nothing
            // selected.
            servers->setCurrentIndex(servers->findData(selection));
        }
        const bool custom = selection == Rules::customTimeServerTag();
        // Two conditions work apart here: the clock switch decides whether list and field can be
        // used, and the selection decides whether the field is there at all. With "Custom…"
        // selected and the clock off, the field is visible but greyed out.
        servers->setEnabled(clock->isChecked());
        customServer->setVisible(custom);
        customServer->setEnabled(clock->isChecked());
        // Only a typed server is checked. For a listed one the warning is hidden and its text
        // cleared, so no old warning can come back.
        const auto text = custom ? Rules::timeServerWarning(stored) : std::nullopt;
        serverWarning->setVisible(text.has_value());
        serverWarning->setText(text.value_or(QString()));
    });
    behaviour->addWidget(divider());
    addToggle(behaviour, useUserFiles, "Use UserFiles auto-discovery",
              uiText("Auto-discover install media, ROMs, and extras from %1.").arg(userFilesFolder()));
    behaviour->addWidget(divider());
    addToggle(
        behaviour, buildNotificationsEnabled, "Show a desktop notification when builds end",
        uiText("Posts a desktop notification and marks the window when a build finishes or fails. The mark "
               "clears when Orvane becomes active again."));
    behaviour->addWidget(divider());
    // Built by hand and not with addToggle because its state is read from and set through the
    // updater, which may be absent.
    auto* updates = new QCheckBox(uiText("Check for app updates automatically"), this);
    updates->setObjectName(QString::fromUtf8(SoftwareUpdater::automaticallyChecksKey));
    behaviour->addWidget(updates);
    behaviour->addWidget(
        caption(uiText("Once a day, Orvane looks for a newer release and offers to install it. Updates are "
                       "verified against a built-in signing key before anything is installed, and an update "
                       "never interrupts a running build or card write — it waits. Orvane → Check for "
                       "Updates… checks straight away.")));
    // Without a feed nothing is ever checked: the switch would promise what does not happen.
    QLabel* noFeed = caption(uiText("This copy of Orvane has no update feed set, so it never looks for "
                                    "updates; install new releases the way you installed this one."));
    noFeed->setObjectName(QStringLiteral("noUpdateFeedNote"));
    behaviour->addWidget(noFeed);
    // Without an updater there is nothing to connect, so the box is only disabled, further down.
    if (SoftwareUpdater* updater = this->context().updater) {
        connect(updates, &QCheckBox::toggled, updater, &SoftwareUpdater::setAutomaticallyChecks);
        // Brings the box up to date when the setting changes somewhere other than in this pane.
        connect(updater, &SoftwareUpdater::automaticallyChecksChanged, this, &SettingsBuildPane::refresh);
        onRefresh([updates, updater, noFeed] {
            // Without this, setChecked would emit toggled and reach setAutomaticallyChecks. With
            // no feed the box is shown unchecked, and that would switch off the user's saved
            // choice just by refreshing.
            const QSignalBlocker quiet(updates);
            const bool feed = updater->feedURLOverride().has_value();
            // Checked needs both a feed and the saved choice; the saved choice returns to view
            // once a feed is set.
            updates->setChecked(feed && updater->automaticallyChecks());
            updates->setEnabled(feed);
            noFeed->setVisible(!feed);
        });
    } else {
        updates->setEnabled(false);
        // The note speaks of a missing feed, which can't be told without an updater, so it stays
        // hidden.
        noFeed->hide();
    }
    behaviour->addWidget(divider());
    addToggle(
        behaviour, showBlankImageMode, "Show blank-image mode",
        uiText("Exposes the advanced partition-only workflow in the top-level mode picker. Leave this off "
               "unless you need special pipelines such as combining partitions from several images."));
    QCheckBox* manager = addToggle(
        behaviour, bootManager, "Boot manager for images with several systems",
        uiText(
            "Lets an image carry other systems next to the one it builds: the build screen offers “Add "
            "System from Image…”, and a small boot partition asks at power-on which system to start. Blank "
            "images can combine partitions from several images the same way. Choose which partitions "
            "appear in the menu in the partition editor. Needs Kickstart 2.04 or newer."));
    QCheckBox* rtg = addToggle(
        behaviour, bootMenuRTG, "PiStorm: show the boot menu over HDMI",
        uiText(
            "For a PiStorm used only through HDMI. The menu partition gets Picasso96 and VideoCore.card, "
            "and the menu opens on HDMI instead of the Amiga’s own video output. Needs your AmigaOS 3.2 ADF "
            "folder (for icon.library and iffparse.library) and a download of Picasso96 and Emu68-tools — "
            "or an iComp Picasso96 archive if you chose one. Start-up takes a few seconds longer."));
    QCheckBox* rescue = addToggle(
        behaviour, bootMenuRescue, "Boot menu: rescue shell",
        uiText(
            "Press R in the boot menu: the Amiga restarts with every partition of the card mounted and opens "
            "a Shell on the menu partition, with the usual commands from your AmigaOS 3.2 ADFs. For "
            "repairing a system that no longer starts — Orvane keeps the original of every file it changes "
            "beside it (.orig, .old). The rescue shell uses the Amiga’s own video output."));
    // Both options belong to the boot manager's menu, so they can be changed only while it is on.
    // They are disabled but not unchecked: their choices are kept for when it is switched on
    // again.
    onRefresh([manager, rtg, rescue] {
        rtg->setEnabled(manager->isChecked());
        rescue->setEnabled(manager->isChecked());
    });
    behaviour->addWidget(divider());
    addPathRow(behaviour, pfs3HandlerPath, "PFS3 handler", "(pfs3aio from Aminet)", "Use Aminet’s",
               {false, "", "", "Choose pfs3aio or a pfs3aio.lha archive", std::nullopt},
               uiText("Optional. PFS3 partitions get pfs3aio from Aminet. To use a newer one — for example a "
                      "release from the pfs3aio project on GitHub — choose the handler itself or its .lha "
                      "archive. It goes into the card’s RDB, so every PFS3 partition on the card uses it."));

    QVBoxLayout* previews = addSection("File Previews", "eye");
    addToggle(
        previews, quickLookEnabled, "Preview Amiga files in the file manager",
        uiText("Lets the file manager show IFF images and Workbench icons, and peek inside .adf / .hdf / "
               ".lha files. Your file manager's own preview settings decide whether it asks Orvane."));

    QVBoxLayout* assets = addSection("Asset Sources", "folder");
    addPathRow(assets, assetsRootPath, "Asset Folder", "(using bundled assets)", "Use Bundled",
               {true, "", "", "", std::nullopt},
               uiText("Leave this empty to stay on the bundled asset set. Choose a custom folder only when "
                      "testing local overlays or alternate install content."));
    QLabel* restart = warning({});
    restart->setObjectName(QStringLiteral("assetsRestartNote"));
    assets->addWidget(restart);
    // Compares the stored folder with the one in use now, so the note can appear as soon as a
    // different choice is stored. With no note, the label is hidden and emptied.
    onRefresh([this, restart] {
        const auto note =
            Rules::assetsFolderNote(assetsRootPath.read(defaults()), this->context().assetsFolderInUse);
        restart->setVisible(note.has_value());
        restart->setText(note.value_or(QString()));
    });
    // Stays last, after the sections are filled and the refresh callbacks registered.
    finish();
}

} // namespace Orvane

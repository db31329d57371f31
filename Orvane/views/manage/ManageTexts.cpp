/*
 * Turns the model's status values, partitions, log lines and card states into the texts, symbols,
 * tones and menu entries that the views place. No function here keeps state, so a view can ask
 * again at each redraw and gets the wording that fits the values it passes. statusCell and
 * rowActions switch over the same status kinds, so a new kind needs a case in both. The update
 * title and message both go through emu68Update, which decides whether there is an update to name.
 * Fixed wording passes through uiText, while names, versions and reasons that come from data pass
 * through shownText.
 */
#include "Orvane/views/manage/ManageTexts.hpp"

#include <algorithm>

#include "Orvane/core/manage/ManageSoftwareModel.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"
#include "amigapkg/text/UnicodeText.hpp"
#include "buildkit/inspect/Emu68Update.hpp"
#include "diskkit/formats/ByteCountText.hpp"

namespace Orvane::ManageTexts {

using Kind = ManageRowStatus::Kind;
using BuildKit::Emu68UpdatePlan;

namespace {

// A version of "-" means that there is no number to show: it gives plain "Installed", where "1.2"
// gives "Installed 1.2".
QString installedLabel(const std::string& version) {
    return version == "-" ? uiText("Installed") : uiText("Installed ") + shownText(version);
}

// The colon is added here, so partition.name must come without one: "DH0" with the volume
// "Workbench" gives "DH0: (Workbench)", and without a volume name "DH0:".
QString partitionLabel(const ManagePartition& partition) {
    return partition.volumeName ? shownText(partition.name + ": (" + *partition.volumeName + ")")
                                : shownText(partition.name + ":");
}

// Compares partition names the way AmigaDOS treats device names, so "dh0" and "DH0" count as the
// same drive.
bool sameIgnoringCase(const std::string& a, const std::string& b) {
    return AmigaPkg::lowercased(a) == AmigaPkg::lowercased(b);
}

} // namespace

// The switch has no default, so a compiler that checks enum switches can point out a kind without
// a case. The braces hold text, symbol, tone and tooltip in that order.
StatusCell statusCell(const ManageRowStatus& status) {
    switch (status.kind) {
    case Kind::installed:
        return {installedLabel(status.version), "checkmark.circle", StatusCell::Tone::green, {}};
    case Kind::updateAvailable:
        return {shownText(status.from + " → " + status.to), "arrow.up.circle", StatusCell::Tone::orange, {}};
    case Kind::versionUnknown:
        return {
            uiText("Installed (version unknown)"), "questionmark.circle", StatusCell::Tone::secondary, {}};
    case Kind::notInstalled:
        return {QStringLiteral("—"), {}, StatusCell::Tone::tertiary, {}};
    // The reason goes into the tooltip and not the cell. When it is empty the row has no tooltip,
    // though the context menu still explains itself with a general text.
    case Kind::buildOnly:
        return {uiText("Build-time only"), "hammer", StatusCell::Tone::tertiary, shownText(status.reason)};
    case Kind::installedUnmanaged:
        return {uiText("Installed (custom)"),
                "checkmark.circle.trianglebadge.exclamationmark",
                StatusCell::Tone::secondary,
                {}};
    case Kind::installedByBuild:
        return {uiText("Installed by the build"), "checkmark.circle", StatusCell::Tone::secondary,
                uiText("The build puts this tool on every system it makes.")};
    }
    // Reached only by a kind value outside the cases above; it gives an empty cell in the
    // secondary tone.
    return {};
}

// The kind of an action says what to run and the title only how it is worded: installing,
// reinstalling and updating are all A::install, and both adopt entries are A::adopt. Code that
// handles a choice must therefore go by the kind. The order in each list is the menu's order, with
// the destructive entry last where there is one.
std::vector<RowAction> rowActions(const ManageRowStatus& status) {
    using A = RowAction::Kind;
    const RowAction reinstall{uiText("Reinstall"), A::install, false};
    const RowAction readopt{uiText("Re-adopt…"), A::adopt, false};
    const RowAction remove{uiText("Remove…"), A::remove, true};
    const RowAction adoptExisting{uiText("Adopt Existing…"), A::adopt, false};
    switch (status.kind) {
    case Kind::installed:
    case Kind::versionUnknown:
        return {reinstall, readopt, remove};
    case Kind::updateAvailable:
        return {{uiText("Update to ") + shownText(status.to), A::install, false}, remove};
    case Kind::notInstalled:
        return {{uiText("Install"), A::install, false}, adoptExisting};
    // The first entry is inert: it only tells why the package can't be installed here. Adopting
    // stays possible, because the files may already be on the target by another way.
    case Kind::buildOnly:
        return {{status.reason.empty() ? uiText("Installed at build time only") : shownText(status.reason),
                 A::inert, false},
                adoptExisting};
    // No install entry here, unlike for the managed kinds: the files can be adopted again or
    // removed.
    case Kind::installedUnmanaged:
        return {readopt, remove};
    // Uses removeBuildTool although the title is the same as for a plain removal, so that the
    // window can ask its extra question first.
    case Kind::installedByBuild:
        return {{uiText("Remove…"), A::removeBuildTool, true}};
    }
    return {};
}

QString buildToolRemovalMessage(const std::string& name) {
    return uiText("The build installed %1 on this image for the system's own use: packages installed later "
                  "are unpacked with it, and without it they cannot be installed or updated on the Amiga.")
        .arg(shownText(name));
}

QString forceRemovalMessage(const std::vector<std::string>& blockers) {
    QString text = uiText("Some files were modified after installation or have no recorded checksum:\n\n");
    QStringList shown;
    // The limit here and the test for the ellipsis below must stay the same number. Six blockers
    // are listed in full without "…"; with seven, the first six are followed by it.
    for (size_t i = 0; i < blockers.size() && i < 6; ++i)
        shown << shownText(blockers[i]);
    text += shown.join('\n');
    if (blockers.size() > 6)
        text += QStringLiteral("\n…");
    return text + uiText("\n\nForce Remove deletes them anyway.");
}

QString driveList(const std::vector<ManagePartition>& partitions) {
    QStringList items;
    for (const auto& partition : partitions)
        items << partitionLabel(partition);
    return items.join(QStringLiteral("  "));
}

// "SYS:" and "Tool" give "SYS:Tool", while "SYS:Programs" gives "SYS:Programs/Tool". The emptiness
// test must come first, since back() on an empty string is undefined.
std::string adoptDrawer(const std::string& installDirDisplay, const std::string& name) {
    std::string drawer = installDirDisplay;
    if (drawer.empty() || drawer.back() != ':')
        drawer += "/";
    return drawer + name;
}

// The stored values have two forms: a bare drawer such as "Programs" lies on the system partition,
// and one with a drive, such as "DH1:Programs", lies on another partition. With the system on DH0
// and one more partition DH1, the list has the four presets and then "DH1: Programs".
std::vector<DrawerChoice> drawerChoices(const std::string& installDirRel,
                                        const std::string& installDirDisplay,
                                        const std::vector<ManagePartition>& partitions,
                                        const std::string& partitionName) {
    std::vector<DrawerChoice> choices{{QStringLiteral("SYS:Programs"), "Programs"},
                                      {QStringLiteral("SYS:Tools"), "Tools"},
                                      {QStringLiteral("SYS:Utilities"), "Utilities"},
                                      {QStringLiteral("SYS:Apps"), "Apps"}};
    for (const auto& partition : partitions) {
        // The system partition's own Programs drawer is already the first preset, so listing it
        // again would give two entries for one place.
        if (sameIgnoringCase(partition.name, partitionName))
            continue;
        choices.push_back(
            {partitionLabel(partition) + QStringLiteral(" Programs"), partition.name + ":Programs"});
    }
    // These names must match the values of the presets above, letter by letter and in the same
    // case. A preset added there but not here would appear twice when it is the current drawer.
    const bool preset = installDirRel == "Programs" || installDirRel == "Tools" ||
                        installDirRel == "Utilities" || installDirRel == "Apps";
    // Values ending in ":Programs" have the form that the loop writes, so they are not appended. A
    // drawer such as "Work/Stuff" is, which lets the menu show the current choice.
    if (!preset && !installDirRel.ends_with(":Programs"))
        choices.push_back({shownText(installDirDisplay), installDirRel});
    return choices;
}

std::string exampleDrive(const std::vector<ManagePartition>& partitions, const std::string& partitionName) {
    for (const auto& partition : partitions)
        if (!sameIgnoringCase(partition.name, partitionName))
            return partition.name;
    // With no partition but the system one, the example still needs a drive name, so a usual one
    // stands in; it need not exist on the target.
    return "DH1";
}

std::string trimmedBlanks(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    // Text made of blanks alone, or empty text, has no first character to keep, and substr would
    // throw with npos as its start.
    if (first == std::string::npos)
        return {};
    // For two spaces, "ab" and a tab, first is 2 and the last kept index is 3, so the length is 3
    // - 2 + 1 = 2.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A volume name that is present but empty is treated like a missing one, so no stray space is left
// before the dot.
QString headerSubtitle(const std::string& partitionName, const std::optional<std::string>& volumeName,
                       const std::string& catalogSource, const std::string& installDirDisplay) {
    QString partition = shownText(partitionName) + QStringLiteral(":");
    if (volumeName && !volumeName->empty())
        partition += QStringLiteral(" ") + shownText(*volumeName);
    return partition + QStringLiteral(" · ") + shownText(catalogSource) + uiText(" · installs to ") +
           shownText(installDirDisplay);
}

std::vector<std::string> logTail(const std::vector<std::string>& lines) {
    // The size is compared before subtracting because size_t can't go below zero: 30 lines would
    // otherwise give a huge start index. 120 lines start at index 70.
    const size_t first = lines.size() > 50 ? lines.size() - 50 : 0;
    return {lines.begin() + static_cast<std::ptrdiff_t>(first), lines.end()};
}

std::vector<std::pair<QString, QString>> infoRows(const ManagePackageInfo& info) {
    std::vector<std::pair<QString, QString>> rows{{uiText("Category"), shownText(info.category)},
                                                  {uiText("Version"), shownText(info.version)}};
    if (info.requiresNetwork)
        rows.emplace_back(uiText("Requires"), uiText("Networking (TCP/IP)"));
    // This row is present for every package. The reason is read only when the package is not
    // installable, and an empty one drops the colon too.
    rows.emplace_back(uiText("Installable"),
                      info.installable ? uiText("Yes (host-assisted)")
                      : info.notInstallableReason.empty()
                          ? uiText("Build-time only")
                          : uiText("Build-time only: ") + shownText(info.notInstallableReason));
    if (!info.archiveURL.empty())
        rows.emplace_back(uiText("Archive"), shownText(info.archiveURL));
    return rows;
}

QString cardTitle(const Disk& disk) {
    return shownText(disk.name + " — " + DiskKit::byteCountText(disk.sizeBytes) + " (" + disk.id + ")");
}

// Both halves have a fallback, so there is text on either side of the dot even when neither the
// tag nor the board could be read.
QString emu68Title(const ManageEmu68Status& status) {
    const auto& installation = status.installation;
    QString title = installation.tag ? uiText("Emu68 ") + shownText(*installation.tag)
                                     : uiText("Emu68 (version unknown)");
    title += QStringLiteral(" · ");
    title += installation.board ? shownText(ManageSoftwareModel::boardName(*installation.board))
                                : uiText("board unknown");
    return title;
}

// The last part follows an order of precedence: an interrupted update hides whatever the plan
// says, a plan hides the state of the check, and only without a plan does the check itself get a
// word.
QString emu68Subtitle(const ManageEmu68Status& status) {
    const auto& installation = status.installation;
    QStringList parts;
    if (installation.videoCore)
        parts << uiText("VideoCore.card ") + shownText(*installation.videoCore);
    parts << (installation.fromRecord ? uiText("recorded at build") : uiText("detected"));
    if (installation.interruptedUpdate) {
        // The card holds half of one release and half of another: only the restore may touch it.
        parts << uiText("an update was interrupted — restore the previous version");
    } else if (status.plan) {
        const auto& plan = status.plan->value;
        if (std::holds_alternative<Emu68UpdatePlan::UpToDate>(plan))
            parts << uiText("up to date");
        else if (const auto* update = std::get_if<Emu68UpdatePlan::Update>(&plan))
            parts << shownText(update->to) + (update->formatChange
                                                  ? uiText(" available — moves this image to Emu68 1.1")
                                                  : uiText(" available"));
        else if (const auto* refused = std::get_if<Emu68UpdatePlan::Refused>(&plan))
            parts << shownText(refused->reason);
    } else {
        // A missing plan alone doesn't tell a running check from one that ended without a result;
        // the checking flag does.
        parts << (status.checking ? uiText("checking GitHub…")
                                  : uiText("could not check for a newer release"));
    }
    return parts.join(QStringLiteral(" · "));
}

// An interrupted update blocks the offer even when a plan holds one, in step with the subtitle,
// which then speaks only of restoring. The update is returned as a copy, so it stays valid after
// the status changes.
std::optional<Emu68UpdatePlan::Update> emu68Update(const ManageEmu68Status& status) {
    if (!status.plan || status.installation.interruptedUpdate)
        return std::nullopt;
    if (const auto* update = std::get_if<Emu68UpdatePlan::Update>(&status.plan->value))
        return *update;
    return std::nullopt;
}

// Without an update to name, the question falls back to a general wording instead of leaving a
// gap.
QString emu68UpdateTitle(const ManageEmu68Status& status) {
    const auto update = emu68Update(status);
    return update ? uiText("Update Emu68 to ") + shownText(update->to) + QStringLiteral("?")
                  : uiText("Update Emu68?");
}

// There are three openings: the general one, one that adds VideoCore.card for a 1.1 release, and
// one that also announces the new config.txt when the format changes. formatChange is looked at
// only for a 1.1 release. Each opening ends in " on " because the target's name is appended to it.
QString emu68UpdateMessage(const ManageEmu68Status& status, const std::string& targetName) {
    const auto update = emu68Update(status);
    QString opening = uiText("Replaces the Emu68 kernel, Pi firmware and overlays on ");
    if (update && BuildKit::Emu68Update::isV11(update->to))
        opening =
            update->formatChange
                ? uiText(
                      "Replaces the Emu68 kernel, Pi firmware and overlays and VideoCore.card, and "
                      "regenerates config.txt for Emu68 1.1 (your HDMI mode, USB and FrameThrower settings "
                      "are kept) on ")
                : uiText("Replaces the Emu68 kernel, Pi firmware and overlays and VideoCore.card on ");
    return opening + shownText(targetName) +
           uiText(". Your Kickstart ROM, Wi-Fi settings and everything on the Amiga partitions stay. The "
                  "current "
                  "version is backed up and can be restored here.");
}

QString emu68RestoreTitle(const ManageEmu68Status& status) {
    return uiText("Restore Emu68 ") + shownText(status.installation.backupTag.value_or("")) +
           QStringLiteral("?");
}

QString emu68RestoreMessage(const std::string& targetName) {
    return uiText("Puts back the Emu68 kernel, Pi firmware, overlays, config.txt and VideoCore.card that "
                  "were on ") +
           shownText(targetName) + uiText(" before the last update.");
}

// A healthy card gets one sentence naming what it starts, with the Emu68 part left out when there
// is no default profile. Otherwise the problems are joined by single spaces, so each should read
// as a sentence of its own.
QString bootMenuText(const BuildKit::BootMenuCardState& state) {
    if (state.isHealthy()) {
        QString text = uiText("In order: the card starts on ") + shownText(state.defaultFile);
        if (state.defaultProfile)
            text += uiText(" and Emu68 ") + shownText(*state.defaultProfile);
        return text + uiText(", and the menu finds its choice.");
    }
    QStringList problems;
    for (const auto& problem : state.allProblems())
        problems << shownText(problem);
    return problems.join(' ');
}

// Names the same default file that bootMenuText reports for a healthy card, so both texts speak of
// one Kickstart.
QString bootMenuRepairMessage(const BuildKit::BootMenuCardState& state) {
    return uiText("Writes the card's own Kickstart ") + shownText(state.defaultFile) +
           uiText(" into the choice, records where it now sits, and puts the card's own Kickstart and the "
                  "include "
                  "back into config.txt. No system's own partition is touched.");
}

} // namespace Orvane::ManageTexts

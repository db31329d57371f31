#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

#include "Orvane/core/desktop/Disk.hpp"
#include "Orvane/core/manage/ManageTypes.hpp"
#include "buildkit/bootmenu/BootMenuRepair.hpp"

// What the software manager's window says, worked out from the model's values: the views only
// place these texts.
namespace Orvane::ManageTexts {

// How a row's status is drawn in the table.
struct StatusCell {
    enum class Tone { green, orange, secondary, tertiary };
    QString text;
    std::string symbol; // empty: text alone
    Tone tone = Tone::secondary;
    QString toolTip; // empty: none
};
StatusCell statusCell(const ManageRowStatus& status);

// One entry of a row's context menu.
struct RowAction {
    // removeBuildTool: a remove that asks first, saying what needs the tool.
    enum class Kind { install, remove, removeBuildTool, adopt, inert };
    QString title;
    Kind kind = Kind::inert;
    bool destructive = false;
};
std::vector<RowAction> rowActions(const ManageRowStatus& status);

// The question before removing a tool the build installed of itself, named `name`.
QString buildToolRemovalMessage(const std::string& name);

// "Some files were modified…": the first six blockers, "…" when there are more.
QString forceRemovalMessage(const std::vector<std::string>& blockers);

// "DH0: (Workbench)  DH1:": each partition with its volume name when known, two spaces apart.
QString driveList(const std::vector<ManagePartition>& partitions);

// The adopt sheet's first drawer: the install drawer as shown, a slash unless it ends in a colon,
// and the package's name.
std::string adoptDrawer(const std::string& installDirDisplay, const std::string& name);

// One choice of the install-drawer menu: what it shows and what it stores.
struct DrawerChoice {
    QString label;
    std::string value;
    bool operator==(const DrawerChoice&) const = default;
};
// The presets, one "Programs" drawer per other partition, and the current drawer when it is
// none of those.
std::vector<DrawerChoice> drawerChoices(const std::string& installDirRel,
                                        const std::string& installDirDisplay,
                                        const std::vector<ManagePartition>& partitions,
                                        const std::string& partitionName);
// The drive the custom-drawer sheet's example names: the first partition but the system one.
std::string exampleDrive(const std::vector<ManagePartition>& partitions, const std::string& partitionName);

// `text` without the spaces and tabs at either end (line breaks stay).
std::string trimmedBlanks(const std::string& text);

// The header's subtitle: "DH0: Workbench · signed index v3 · installs to SYS:Programs", without the
// volume name when the partition's could not be read.
QString headerSubtitle(const std::string& partitionName, const std::optional<std::string>& volumeName,
                       const std::string& catalogSource, const std::string& installDirDisplay);

// The log lines the window shows: the last 50, oldest first.
std::vector<std::string> logTail(const std::vector<std::string>& lines);

// The info sheet's rows, label and value, in order.
std::vector<std::pair<QString, QString>> infoRows(const ManagePackageInfo& info);

// A card button of the card picker: "name — size (id)".
QString cardTitle(const Disk& disk);

// The Emu68 bar.
QString emu68Title(const ManageEmu68Status& status);
QString emu68Subtitle(const ManageEmu68Status& status);
// The update the plan offers, when it offers one.
std::optional<BuildKit::Emu68UpdatePlan::Update> emu68Update(const ManageEmu68Status& status);
QString emu68UpdateTitle(const ManageEmu68Status& status);
QString emu68UpdateMessage(const ManageEmu68Status& status, const std::string& targetName);
QString emu68RestoreTitle(const ManageEmu68Status& status);
QString emu68RestoreMessage(const std::string& targetName);

// The boot-menu bar.
QString bootMenuText(const BuildKit::BootMenuCardState& state);
QString bootMenuRepairMessage(const BuildKit::BootMenuCardState& state);

} // namespace Orvane::ManageTexts

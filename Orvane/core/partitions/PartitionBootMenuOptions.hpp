#pragma once

#include <QString>

#include <string>
#include <vector>

#include "buildkit/model/BuildConfiguration.hpp"

namespace Orvane {

// The boot-menu rows of a partition in the detail editor: which appear, the entries of their
// pickers, the title placeholder, the captions and the adjustment texts. Pure.
namespace PartitionBootMenuOptions {

// A picker entry: what it shows and the text stored when it is chosen.
struct Choice {
    QString label;
    std::string tag;
    bool operator==(const Choice&) const = default;
};

struct Rows {
    bool belongsTo = false;         // other systems exist to join
    bool systemGroup = false;       // menu title, power-on caption (the partition is a menu system)
    bool kickstartAndEmu68 = false; // PiStorm systems
    bool kickstartCaption = false;  // a system Kickstart is chosen
    bool v10Caption = false;        // the system runs on Emu68 1.0
    bool rgb2rtgCaption = false;    // the system is set to RGB2RTG
    bool adjustments = false;       // the imported system has fixes to offer
    bool operator==(const Rows&) const = default;
};
Rows rows(const BuildKit::BuildConfiguration& configuration, const BuildKit::AmigaPartition& partition);

// The partition's own system (when it has one) and "Every system (shared)", then the others.
std::vector<Choice> belongsToChoices(const BuildKit::BuildConfiguration& configuration,
                                     const BuildKit::AmigaPartition& partition);
// Automatic (labelled by the detected line), 1.0, 1.1 and, with an RGB2RTG archive or when
// already chosen, RGB2RTG.
std::vector<Choice> emu68Choices(const BuildKit::BuildConfiguration& configuration,
                                 const BuildKit::AmigaPartition& partition);
// The title the boot menu uses while none is set, cleaned as the menu cleans it.
QString menuTitlePlaceholder(const BuildKit::AmigaPartition& partition);

struct AdjustmentText {
    QString title;
    QString explanation;
};
AdjustmentText adjustmentText(BuildKit::SystemAdjustment adjustment);

QString powerOnCaption();
QString kickstartCaption();
QString v10Caption();
QString rgb2rtgCaption();

} // namespace PartitionBootMenuOptions

} // namespace Orvane

/*
 * Builds the boot menu plan from a configuration. The marked partitions are collected in menu
 * order, those sharing an image are folded into one system, and each system becomes an entry with
 * a title, drive names and priority. Name clashes can be settled only once all entries exist, so
 * that pass comes afterwards and its results are copied back into the entries. planBootMenu() is
 * the entry point that prefers an installed planner, which is shared state behind a mutex, over
 * the planning done here.
 */
#include "buildkit/model/BootMenuPlanner.hpp"

#include <algorithm>
#include <mutex>
#include <set>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "buildkit/model/BuildConfiguration.hpp"

namespace BuildKit {

namespace {

std::mutex plannerMutex;
BootMenuPlanner installedPlanner;

// Returns a copy, so the lock is released before the planner runs; a slow planner blocks nobody,
// and one that installs another planner does not deadlock.
BootMenuPlanner currentPlanner() {
    std::lock_guard lock(plannerMutex);
    return installedPlanner;
}

std::string upperCasedDriveName(const std::string& name) {
    icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    // Drive names are compared in upper case, so "dh0" and "DH0" clash. The root locale matters
    // because Turkish rules, for example, would turn "i" into a dotted capital.
    text.toUpper(icu::Locale::getRoot());
    std::string out;
    text.toUTF8String(out);
    return out;
}

// One menu system before its names are settled: the partition that put it on the menu and the
// partitions of the layout that share its image.
struct PlannedSystem {
    const AmigaPartition* lead = nullptr;
    std::vector<const AmigaPartition*> candidates;
};

// The systems of the menu, in menu order (steps 2 and 3): nothing when there is no menu.
std::optional<std::vector<const AmigaPartition*>> menuSystems(const BuildConfiguration& configuration) {
    const auto& layout = configuration.partitions.amigaPartitions;
    std::vector<const AmigaPartition*> systems;
    for (const AmigaPartition& p : layout)
        if (p.isBootMenuEntry())
            systems.push_back(&p);
    if (configuration.build.mode != BuildMode::buildBlank) {
        // Outside blank builds a menu needs at least one marked partition with an image source. An
        // empty list also ends here, so the later check for emptiness matters only for blank
        // builds.
        if (std::none_of(systems.begin(), systems.end(),
                         [](const AmigaPartition* p) { return p->imageSource; }))
            return std::nullopt;
        const auto built = configuration.builtSystemPartition();
        if (built && !built->inBootMenu) {
            // The system being built goes first even though it is not marked for the menu. It is
            // looked up by id so that the list holds a pointer into the layout, like its other
            // items.
            const auto it = std::find_if(layout.begin(), layout.end(),
                                         [&](const AmigaPartition& p) { return p.id == built->id; });
            systems.insert(systems.begin(), &*it);
        }
    }
    if (systems.empty())
        return std::nullopt;
    return systems;
}

std::vector<PlannedSystem> groupByImage(const std::vector<const AmigaPartition*>& systems,
                                        const std::vector<AmigaPartition>& layout) {
    std::vector<PlannedSystem> out;
    std::set<std::string> seen;
    for (const AmigaPartition* p : systems) {
        const auto key = BuildConfiguration::systemImage(*p);
        // Without a key there is nothing to share, so the partition forms a system of its own.
        if (!key) {
            out.push_back({p, {p}});
            continue;
        }
        // The first partition of an image in menu order becomes the lead; later ones add no second
        // entry.
        if (!seen.insert(*key).second)
            continue;
        PlannedSystem system{p, {}};
        // The whole layout is searched, not just the menu systems, so partitions of the image that
        // are not on the menu join as well. The lead is among the candidates.
        for (const AmigaPartition& q : layout)
            if (BuildConfiguration::systemImage(q) == key)
                system.candidates.push_back(&q);
        out.push_back(std::move(system));
    }
    return out;
}

// Partitions whose names an imported system uses at run time move to "DH" + a free number.
void avoidRuntimeNames(BootMenuPlan& plan, const std::vector<AmigaPartition>& layout,
                       const std::set<std::string>& runtimeNames) {
    // Group members sit on the card under their stored names, so their layout names neither block
    // a number nor need to move.
    std::set<std::string> grouped;
    for (const auto& entry : plan.entries)
        if (entry.isGroup())
            for (const auto& member : entry.members)
                grouped.insert(member.editorName);
    // Every name that could collide is gathered before a number is handed out, including those of
    // partitions later in the layout. If imported systems run with DH0 and DH1 and the layout has
    // its own DH0, that one becomes DH2.
    std::set<std::string> inUse = runtimeNames;
    for (const auto& [name, cardName] : plan.cardNames)
        inUse.insert(upperCasedDriveName(cardName));
    for (const AmigaPartition& p : layout)
        if (!grouped.count(p.name))
            inUse.insert(upperCasedDriveName(p.name));
    int64_t n = 0;
    for (const AmigaPartition& p : layout) {
        if (grouped.count(p.name) || !runtimeNames.count(upperCasedDriveName(p.name)))
            continue;
        while (inUse.count("DH" + std::to_string(n)))
            ++n;
        const std::string name = "DH" + std::to_string(n);
        plan.cardNames[p.name] = name;
        inUse.insert(name);
    }
}

} // namespace

std::optional<BootMenuPlan> makeBootMenuPlan(const BuildConfiguration& configuration) {
    if (!configuration.options.bootManagerEnabled)
        return std::nullopt;
    const auto systems = menuSystems(configuration);
    if (!systems)
        return std::nullopt;
    const auto& layout = configuration.partitions.amigaPartitions;

    BootMenuPlan plan;
    int64_t highest = (*systems)[0]->bootPriority;
    for (const AmigaPartition* p : *systems)
        highest = std::max(highest, p->bootPriority);
    // Keeps the menu's priority between 10 and 126: a highest priority of 0 gives 10, 20 gives 21,
    // and 127 gives 126. AmigaOS boots the highest priority first, so the menu has to stay above
    // its systems.
    plan.menuPriority = std::clamp<int64_t>(highest, 9, 125) + 1;

    std::map<std::string, int64_t> titleCounts;
    std::set<std::string> runtimeNames;
    int64_t letters = 0;
    for (const PlannedSystem& system : groupByImage(*systems, layout)) {
        const AmigaPartition& lead = *system.lead;
        BootMenuPlan::Entry entry;
        entry.partitionName = lead.name;
        entry.title = BootMenuPlan::buttonTitle(BuildConfiguration::menuTitle(lead));
        // Counting uses the cleaned and cut title, so names that differ only beyond the cut are
        // told apart too. The second "Workbench" becomes "Workbench (2)".
        if (const int64_t count = ++titleCounts[entry.title]; count >= 2)
            entry.title += " (" + std::to_string(count) + ")";

        // Past the last letter a system keeps its names; the plan is then far over the menu's
        // limit of systems and is refused by everything that writes it.
        std::optional<std::string> letter;
        // Only imported systems use up a letter, so the first of them is A wherever it stands in
        // the menu.
        if (lead.imageSource)
            letter = BootMenuPlan::systemLetter(letters++);

        // The lead must come first: position 0 is marked as the boot member and gives the number
        // in the stored name. The others follow in layout order.
        std::vector<const AmigaPartition*> members{&lead};
        for (const AmigaPartition* q : system.candidates)
            if (q->id != lead.id)
                members.push_back(q);
        for (size_t j = 0; j < members.size(); ++j) {
            const AmigaPartition& m = *members[j];
            BootMenuPlan::Member member{m.name, m.name, m.name, j == 0};
            if (letter && m.imageSource) {
                // The second partition of the first imported system is stored as "MBA1" and runs
                // under the name it has in its image, such as "DH1". Distinct letters keep systems
                // apart on the card even when they run with the same names.
                member.storedName = "MB" + *letter + std::to_string(j);
                member.runtimeName = m.imageSource->partitionName;
                plan.cardNames[m.name] = member.storedName;
                runtimeNames.insert(upperCasedDriveName(member.runtimeName));
            }
            entry.members.push_back(std::move(member));
        }
        // Caps an entry one below the menu: with a lead priority of 127 the menu gets 126 and the
        // entry 125.
        entry.priority = std::min(lead.bootPriority, plan.menuPriority - 1);
        entry.kickstartPath = configuration.ownKickstart(lead);
        entry.adjustments = configuration.chosenAdjustments(lead);
        entry.emu68 = configuration.emu68Line(lead);
        plan.entries.push_back(std::move(entry));
    }

    // Has to run after the loop, since it needs the runtime names of all systems and the card
    // names given so far.
    avoidRuntimeNames(plan, layout, runtimeNames);
    for (auto& entry : plan.entries) {
        // Groups already have their names; going on would replace a member's runtime name with its
        // stored one. Other entries take over the new card name for both.
        if (entry.isGroup())
            continue;
        for (auto& member : entry.members) {
            const auto it = plan.cardNames.find(member.editorName);
            if (it != plan.cardNames.end())
                member.storedName = member.runtimeName = it->second;
        }
    }

    plan.screenRTG =
        configuration.options.bootMenuRTG && configuration.hardware.targetPlatform == TargetPlatform::pistorm;
    plan.rescue = configuration.options.bootMenuRescue;
    if (configuration.network.roadshowFullURL)
        plan.roadshowArchivePath = configuration.network.roadshowFullURL->string();
    // Each ROM path is kept once, in order of first use, so systems with the same ROM share one
    // entry. The order matters because the position gives the file's number.
    for (const auto& entry : plan.entries)
        if (entry.kickstartPath && std::find(plan.kickstarts.begin(), plan.kickstarts.end(),
                                             *entry.kickstartPath) == plan.kickstarts.end())
            plan.kickstarts.push_back(*entry.kickstartPath);
    return plan;
}

void setBootMenuPlanner(BootMenuPlanner planner) {
    std::lock_guard lock(plannerMutex);
    installedPlanner = std::move(planner);
}

std::optional<BootMenuPlan> planBootMenu(const BuildConfiguration& configuration) {
    // An installed planner decides alone: if it returns nothing there is no menu, and the planning
    // here is not tried. Installing an empty planner brings the fallback back.
    if (const BootMenuPlanner planner = currentPlanner())
        return planner(configuration);
    return makeBootMenuPlan(configuration);
}

} // namespace BuildKit

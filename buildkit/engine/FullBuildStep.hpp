#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "buildkit/packages/EngineDownloadCache.hpp"

namespace BuildKit {

class FullBuildContext;
struct BuildWrites;

// Something a step needs that the build does not have, found before the first step runs: an
// address or pin nobody has set, an Amiga file the product does not ship, with no local copy.
struct MissingInput {
    // What is missing, for a person: "the download address of \"a314-amiga\" (a314-amiga.zip ...)".
    std::string what;
    // Where to supply it: the file to edit or the folder to put a file in, as a full path.
    std::string where;
    // An option that is on by default and is left out without it: a warning, not a stop.
    bool warnOnly = false;
    // With warnOnly, what is left out, as the settings or the package list name it ("Beneath a
    // Steel Sky", "the SHARE: shared folder"): the warning and the build's summary say that.
    std::string leftOut = {};
    bool operator==(const MissingInput&) const = default;
};

// A file a step cannot go without that the build downloads: fetched, or found in the download
// cache, before the image is made, so a build that cannot have it writes nothing.
struct RequiredDownload {
    CachedEngineAssetRequest request;
    // What needs it, for a person: "the PiStorm RTG set-up (Picasso96)".
    std::string feature;
    // What the user can do when it cannot be had: "Go online and build again, or ...".
    std::string remedy;
};

// One step of the full build pipeline. Steps keep no state of their own: what one step learns
// for a later one goes through the context.
class FullBuildStep {
public:
    virtual ~FullBuildStep() = default;

    // The name shown in the stage line; fixed when the step is made.
    virtual const std::string& name() const = 0;
    // Asked right before the step; false skips it without a line.
    virtual bool shouldRun(const FullBuildContext&) const { return true; }
    // Asked only to count the stage total of the progress line.
    virtual bool isApplicable(const FullBuildContext&) const { return true; }
    // Does the step's work; every failure is thrown and ends the build.
    virtual void run(FullBuildContext& context) = 0;
    // Asked of every row before the first step runs, with the context as the build starts. The
    // engine stops the build on what a row whose gate holds answers, and logs the warnOnly ones of
    // any row; a row answers with what it would need and lacks, whether or not it runs (so an
    // option its gate turned off for want of a file can say so).
    virtual std::vector<MissingInput> missingInputs(const FullBuildContext&) const { return {}; }
    // Asked of every row right after missingInputs, as the build stands when it starts: the
    // downloads the step's work cannot do without; the engine fetches those of the rows whose
    // gate holds.
    virtual std::vector<RequiredDownload> requiredDownloads(const FullBuildContext&) const { return {}; }
    // Asked, before anything is written, of every row whose gate holds on a context made as the
    // build's is (in the row's turn, as runSteps asks), for the room the build needs on each disk:
    // what the step puts on the image and into the build's temporary folder, as far as the settings
    // and the files they name tell (a staged archive's members, a folder's files, the scripts it
    // writes). A step records on the context what its run records for the gates of later rows (the
    // Workbench release, the boot bundle's). Every step answers, a step that writes nothing by
    // adding nothing, so that no step's files are left out of the figure.
    virtual void plannedWrites(FullBuildContext& context, BuildWrites& writes) const = 0;
};

using FullBuildStepPtr = std::unique_ptr<FullBuildStep>;

// A condition of the step table, read at the moment it is asked.
using StepCondition = bool (*)(const FullBuildContext&);

// A step whose gate and count are conditions of the step table (see StepGates.hpp). Most steps
// derive from this and only write run(); the count defaults to the gate.
class GatedBuildStep : public FullBuildStep {
public:
    GatedBuildStep(std::string name, StepCondition gate, StepCondition count = nullptr)
        : name_(std::move(name)), gate_(gate), count_(count ? count : gate) {}

    const std::string& name() const override { return name_; }
    bool shouldRun(const FullBuildContext& context) const override { return gate_(context); }
    bool isApplicable(const FullBuildContext& context) const override { return count_(context); }

private:
    std::string name_;
    StepCondition gate_;
    StepCondition count_;
};

} // namespace BuildKit

#pragma once

#include <filesystem>
#include <string>

#include "buildkit/engine/FullBuildStep.hpp"

namespace BuildKit {

// The Vampire board's drivers, all from the Aminet archive "SAGADriver.lha" (one download, which
// the cache keeps for the three steps): each step unpacks it into its own folder in the staging
// folder, installs its files and removes the folder again. The archive that cannot be had fails
// the build; one that does not unpack, or lacks a file, leaves the step's part out, named by its label.
class SagaDriverStep : public GatedBuildStep {
public:
    void run(FullBuildContext& context) override;

    static constexpr const char* archiveName = "SAGADriver.lha";
    static std::string archiveURL();

protected:
    SagaDriverStep(std::string name, StepCondition gate, std::string folderName, std::string label);
    // For plannedWrites: the archive unpacked for the while of the step, and the files of these
    // names (lower-cased) that it copies from it.
    static void plannedFiles(BuildWrites& writes, std::vector<std::string> names);
    // The step's own work on the unpacked archive.
    virtual void install(FullBuildContext& context, const std::filesystem::path& unpacked) = 0;
    // The warning's text when the archive cannot be unpacked: "LABEL: failed to extract
    // SAGADriver.lha"; the step is left out by its label for it.
    virtual std::string extractionFailedLine() const;

private:
    std::string folderName_;
    std::string label_;
};

// "vampire-sagasd": the SD card slot's driver in the board's release, fat95 when the system has
// none, SD0 mounted at boot and SD1 staged for mounting by hand.
class SagaSDCardStep : public SagaDriverStep {
public:
    SagaSDCardStep();
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override;

protected:
    void install(FullBuildContext& context, const std::filesystem::path& unpacked) override;
};

// "vampire-saga-ahi": the AHI driver of SAGA's 16-bit audio and its audio mode.
class SagaAHIStep : public SagaDriverStep {
public:
    SagaAHIStep();
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override;

protected:
    void install(FullBuildContext& context, const std::filesystem::path& unpacked) override;
};

// "vampire-apollo-tools": ApolloControl, ApolloMap and ApolloFlash, and the user's Kickstart ROM
// staged as SYS:Apollo/kick.rom for them.
class ApolloKickToolsStep : public SagaDriverStep {
public:
    ApolloKickToolsStep();
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override;
    static constexpr const char* tools[] = {"ApolloControl", "ApolloMap", "ApolloFlash"};

protected:
    void install(FullBuildContext& context, const std::filesystem::path& unpacked) override;
};

} // namespace BuildKit

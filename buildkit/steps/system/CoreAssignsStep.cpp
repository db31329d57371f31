/*
 * Puts the assign script on the boot partition and makes the system's start-up scripts call it.
 * The step first writes S/orvane-assigns, with two exchange drivers where such a partition exists,
 * then adds the call to S/user-startup and last patches S/Startup-Sequence. That patch works on a
 * host copy of the script, edited in up to three passes and written back only if one of them
 * changed it. The script texts come from CoreAssigns functions that touch no files, so reading,
 * guarding and writing happen here.
 */
#include <filesystem>

#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/steps/HostScript.hpp"
#include "buildkit/steps/LinePattern.hpp"
#include "buildkit/steps/StepFiles.hpp"
#include "buildkit/steps/system/CoreAssignsStep.hpp"
#include "buildkit/steps/system/CoreAssignsText.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "diskkit/formats/TextEncoding.hpp"
#include "diskkit/formats/TextTransform.hpp"

namespace BuildKit {

namespace {

using DiskKit::TextTransform;

// Text for searching only: edits go to the file itself. A file that cannot be read gives the same
// empty text as an empty file.
std::string readHostText(const std::filesystem::path& file) {
    const auto bytes = DiskKit::readHostFile(file);
    return bytes ? DiskKit::decodeUtf8OrLatin1(*bytes).text : std::string();
}

// Takes copies because both strings are lowercased in place. The cast to unsigned char matters for
// Latin-1 letters: std::tolower is undefined for negative values.
bool containsIgnoringCase(std::string text, std::string needle) {
    for (std::string* s : {&text, &needle})
        for (char& c : *s)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text.find(needle) != std::string::npos;
}

// Works on the raw bytes, not on decoded text, so what is already in the file keeps its encoding.
void appendText(const std::string& text, const std::filesystem::path& file) {
    auto bytes = DiskKit::readHostFile(file).value_or(DiskKit::Bytes{});
    bytes.insert(bytes.end(), text.begin(), text.end());
    DiskKit::writeHostFileAtomically(file, bytes);
}

void makeExecutable(const std::filesystem::path& file) {
    std::error_code ignored;
    std::filesystem::permissions(file, std::filesystem::perms(0755), ignored);
}

// Inserted as lines before an anchor, or appended with its own line feeds.
constexpr const char* assignsCall = "; Orvane assigns\nExecute S:orvane-assigns";

// "core-assigns": the assign script, the exchange partition's drivers on PiStorm cards, and the
// calls that make the system run them. Every edit is guarded by what it adds, so a second build
// over the same system adds nothing twice.
class CoreAssignsStep : public GatedBuildStep {
public:
    CoreAssignsStep() : GatedBuildStep("core-assigns", StepGates::always) {}

    // The two exchange drivers, the assign script, User-Startup and Startup-Sequence, with the
    // drawers for them.
    void plannedWrites(FullBuildContext&, BuildWrites& writes) const override {
        // An upper bound: the two drivers are counted even when the build has no exchange
        // partition and run() writes three files at most.
        writes.smallFiles(5);
        writes.image.folders += 2;
    }

    void run(FullBuildContext& context) override {
        writeAssignScript(context);
        wireUserStartup(context);
        CoreAssigns::wireStartupSequence(context);
    }

private:
    static void writeAssignScript(FullBuildContext& context) {
        EngineFS& fs = context.fs();
        // Both are needed: the drivers describe a partition on the card's FAT side, and a size of
        // 0 MiB means there is none.
        if (context.hasFatRoot && context.settings.exchangeMiB > 0) {
            fs.makeDirectory(context.bootPart, "Devs/DOSDrivers");
            fs.writeScript(CoreAssigns::exchangeDriver("brcm-emmc.device"), context.bootPart,
                           "Devs/DOSDrivers/EXCHANGEPi4");
            fs.writeScript(CoreAssigns::exchangeDriver("brcm-sdhc.device"), context.bootPart,
                           "Devs/DOSDrivers/EXCHANGEPi3");
            context.log(localized(
                "==> Exchange partition: DEVS:DOSDrivers/EXCHANGE (fat95, the card's second FAT partition)"));
        }
        // Layout order must be kept: assignScript takes the first name as the system partition and
        // the second as the one behind Work:.
        std::vector<std::string> names;
        for (const auto& partition : context.ownPartitions)
            names.push_back(partition.name);
        fs.makeDirectory(context.bootPart, "S");
        fs.writeScript(CoreAssigns::assignScript(context.settings, names, context.hasFatRoot),
                       context.bootPart, "S/orvane-assigns");
    }

    static void wireUserStartup(FullBuildContext& context) {
        std::string text = "; user-startup created by Orvane\n";
        // The first spelling that can be read wins and ends the search; the header line above is
        // used only when neither is there. The result goes to S/user-startup in both cases.
        for (const char* path : {"S/user-startup", "S/User-Startup"})
            if (const auto existing = StepFiles::readScript(context, context.bootPart, path, "user-startup-",
                                                            StepFiles::ScriptDecoding::utf8OrLatin1)) {
                text = *existing;
                break;
            }
        // No value means the script is already named there, and the text stays as it was read.
        if (const auto wired = CoreAssigns::userStartupWithAssigns(text))
            text = *wired;
        // Written back on every build; Latin-1 letters of the user's own lines stay Latin-1.
        StepFiles::writeScript(context, context.bootPart, "S/user-startup", text, "user-startup-");
    }
};

} // namespace

// Each of the three edits reads the host copy again, because the one before it may have changed
// the file. A new edit needs its own test for what it adds, and must set `changed` or it is never
// written back.
void CoreAssigns::wireStartupSequence(FullBuildContext& context) {
    const auto host = StepFiles::workingFile(context, "Startup-Sequence-");
    // Removes the host copy on every way out: the early returns, the normal end and an exception
    // from one of the edits.
    struct Cleanup {
        std::filesystem::path file;
        ~Cleanup() { EngineFS::removeHostItem(file); }
    } cleanup{host};
    if (!context.fs().extractFile(context.bootPart, "S/Startup-Sequence", host))
        return;
    const std::string path = host.string();
    bool changed = false;

    static const LinePattern floppyBuffers(R"(^\s*AddBuffers\s.*DF0:)");
    // The marker test is what stops a second wrapping: the wrapped line is still an indented
    // AddBuffers line for DF0: and would match the pattern again.
    if (std::string text = readHostText(host);
        !containsIgnoringCase(text, "Orvane: DF0 AddBuffers toggle") && floppyBuffers.matchesAnyLine(text)) {
        // {1} is the line's indentation and {2} the rest after the command. "AddBuffers >NIL: DF0:
        // 15" becomes the marker comment, the IF on $HAS_FLOPPY, "  AddBuffers >NIL: DF0: 15" and
        // ENDIF, all at the old indentation.
        TextTransform::regexReplace(path, R"(^(\s*)AddBuffers(.*DF0:.*)$)",
                                    "{1}; Orvane: DF0 AddBuffers toggle\n"
                                    "{1}IF \"\\$HAS_FLOPPY\" EQ \"TRUE\"\n"
                                    "{1}  AddBuffers{2}\n"
                                    "{1}ENDIF",
                                    true);
        changed = true;
    }

    static const LinePattern endCLI("^EndCLI");
    if (std::string text = readHostText(host); !containsIgnoringCase(text, "orvane-assigns")) {
        // EndCLI closes the shell that runs the script, so the call has to stand before it; only a
        // script without that line gets the call at its end.
        if (endCLI.matchesAnyLine(text))
            TextTransform::insertBeforeLine(path, "^EndCLI", assignsCall);
        else
            appendText(std::string("\n") + assignsCall + "\n", host);
        changed = true;
    }

    // Matches a call at the start of a line, with or without Execute. A commented line such as ";
    // Execute S:User-Startup" does not count, so a live call is still added.
    static const LinePattern userStartupCall(R"(^\s*(Execute\s+)?S:User-Startup)");
    static const LinePattern loadWB("^LoadWB");
    if (std::string text = readHostText(host); !userStartupCall.matchesAnyLine(text)) {
        // Before LoadWB is the first choice, so that the user's own assigns and settings exist
        // when Workbench loads; EndCLI and then the end of the file are the fallbacks.
        if (loadWB.matchesAnyLine(text)) {
            TextTransform::insertBeforeLine(path, "^LoadWB", "Execute S:User-Startup");
            context.log(
                localized("==> Patched Startup-Sequence: added Execute S:User-Startup before LoadWB"));
        } else if (endCLI.matchesAnyLine(text)) {
            TextTransform::insertBeforeLine(path, "^EndCLI", "Execute S:User-Startup");
            context.log(localized("==> Patched Startup-Sequence: added Execute S:User-Startup"));
        } else {
            appendText("\nExecute S:User-Startup\n", host);
            context.log(localized("==> Patched Startup-Sequence: added Execute S:User-Startup"));
        }
        changed = true;
    }
    // A script that already has the edits is not written again, and its line endings stay
    // untouched.
    if (!changed)
        return;
    TextTransform::normalizeEndings(path);
    makeExecutable(host);
    StepFiles::writeBack(context, host, context.bootPart, "S/Startup-Sequence");
}

FullBuildStepPtr FullBuildSteps::makeCoreAssignsStep() {
    return std::make_unique<CoreAssignsStep>();
}

} // namespace BuildKit

/*
 * Derives the board variant from config.txt and stores it as PistormVariant, then writes a record
 * of the Emu68 release with its channel, board, format and VideoCore version. run tries the
 * variant first, whatever the origin of the boot bundle; the record follows only when the context
 * has a release tag. Both go through staging files on the host, which are discarded afterwards. A
 * failure to write the variant becomes a warning, while a failure in the record is thrown on after
 * the clean-up.
 */
#include "buildkit/steps/emu68/Emu68RecordStep.hpp"

#include <fstream>

#include "buildkit/emu68/Emu68BootConfig.hpp"
#include "buildkit/emu68/Emu68CardFiles.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/inspect/Emu68Record.hpp"
#include "buildkit/inspect/Emu68Text.hpp"
#include "buildkit/inspect/Emu68Update.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/nativecore/Emu68BootPartition.hpp"
#include "buildkit/steps/emu68/Emu68StepFiles.hpp"
#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/AmigaText.hpp"

namespace BuildKit {

namespace fs = std::filesystem;
using namespace Emu68Text;

namespace {

// Nothing for a file too large to be what the step looks for; a read the disk failed is thrown,
// as it is no file without the line.
std::optional<DiskKit::Bytes> readSmallFile(const fs::path& path, int64_t limit) {
    try {
        return Emu68Update::readHostFile(path, limit);
    } catch (const DiskKit::AmigaDiskError&) {
        return std::nullopt;
    }
}

// Writes exactly the bytes of the string, with no line end or terminator added, so PistormVariant
// holds the bare value.
void writeHost(const fs::path& path, const std::string& text) {
    Emu68Update::writeHostFile(path,
                               DiskKit::ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

} // namespace

Emu68RecordStep::Emu68RecordStep() : GatedBuildStep("emu68-record", StepGates::hasFatRoot) {}

// Cuts the value down from both ends: "kernel=boot/Emu68-pistorm.gz" becomes
// "boot/Emu68-pistorm.gz", then "Emu68-pistorm.gz", "Emu68-pistorm" and finally "pistorm". The
// tests use lower-cased copies, so the case of the file does not matter, yet the result keeps its
// own spelling.
std::optional<std::string> Emu68RecordStep::pistormVariant(const std::string& configTxt) {
    for (const auto raw : nonEmptyLines(configTxt)) {
        const auto line = trimBlanks(raw);
        if (!startsWith(lowerASCII(line), "kernel="))
            continue;
        std::string value(trimBlanks(line.substr(7)));
        // The folder part must go before the prefix test below, which looks only at the start of
        // the value.
        if (const size_t slash = value.rfind('/'); slash != std::string::npos)
            value = value.substr(slash + 1);
        if (endsWith(lowerASCII(value), ".gz"))
            value.resize(value.size() - 3);
        if (startsWith(lowerASCII(value), "emu68-"))
            value = value.substr(6);
        // "kernel=Emu68-.gz" leaves nothing after the cuts. The search ends here too, without
        // trying a later kernel= line.
        if (value.empty())
            return std::nullopt;
        return value;
    }
    return std::nullopt;
}

void Emu68RecordStep::writePistormVariant(FullBuildContext& context) {
    const fs::path config = Emu68StepFiles::stageFile(context, "variant-cfg-", ".txt");
    const fs::path value = Emu68StepFiles::stageFile(context, "PistormVariant-");
    // A hint for tools that ask which board they run on; the card boots without it, so it is the
    // build's own part, named when it could not go.
    const auto leftOut = [&](const std::exception& error) {
        context.outcome.addedByBuild("ENVARC:PistormVariant");
        context.warnLeftOut("ENVARC:PistormVariant", error.what(),
                            localized("could not write ENVARC:PistormVariant: %@", {error.what()}));
    };
    std::optional<std::string> variant;
    // Tells a failed read from a config.txt without a usable kernel= line; without it, the warning
    // would be followed by a log line blaming the missing kernel= line.
    bool unread = false;
    try {
        // A copy that returns false, or a file over the text limit, leaves variant empty without
        // an exception. Every byte is a valid Latin-1 character, so odd bytes in the file cannot
        // make the conversion fail.
        if (Emu68Boot::copyFATFile(context.imageURL, "config.txt", config))
            if (const auto bytes = readSmallFile(config, Emu68Update::maxTextBytes))
                variant = pistormVariant(DiskKit::latin1ToUtf8(*bytes));
    } catch (const fs::filesystem_error& error) {
        leftOut(error);
        unread = true;
    }
    if (variant) {
        // Catches every standard exception, so a failed write here does not keep run from going on
        // to the record.
        try {
            writeHost(value, *variant);
            Emu68StepFiles::install(context, value, "Prefs/Env-Archive/PistormVariant");
            context.log(localized("==> Emu68: ENVARC:PistormVariant = %@", {*variant}));
        } catch (const std::exception& error) {
            leftOut(error);
        }
    } else if (!unread) {
        context.log(
            localized("==> Emu68: no kernel= line in config.txt — ENVARC:PistormVariant not written"));
    }
    Emu68Update::discardTemporary(config);
    Emu68Update::discardTemporary(value);
}

void Emu68RecordStep::plannedWrites(FullBuildContext&, BuildWrites& writes) const {
    writes.smallFiles(2);
}

void Emu68RecordStep::run(FullBuildContext& context) {
    writePistormVariant(context);
    // Checked only after the variant has been handled, so a bundle without a tag still gets its
    // PistormVariant.
    if (!context.emu68ReleaseTag) {
        context.log(localized(
            "==> Emu68 record: boot bundle not from a release tag (assets / explicit URL) — not recorded"));
        return;
    }
    const std::string tag = *context.emu68ReleaseTag;
    const fs::path card = Emu68StepFiles::stageFile(context, "vc-", ".card");
    const fs::path recordFile = Emu68StepFiles::stageFile(context, "emu68-", ".txt");
    // The staging files must go on failure too, so the handler discards both and rethrows the same
    // exception; the calls after it serve the normal way out.
    try {
        std::optional<std::string> videoCore;
        // Reads the card from the boot partition, so the version is that of the file installed by
        // then. If it is absent or too large, videoCore stays empty, the record is still written
        // and the log shows "?".
        if (context.fs().extractFile(context.bootPart, "Libs/Picasso96/VideoCore.card", card))
            if (const auto bytes = readSmallFile(card, Emu68Update::maxKernelBytes))
                videoCore = Emu68Update::videoCoreVersion(*bytes);
        // A hyphen anywhere in the tag makes it a prerelease: "1.1.0-beta" is recorded as
        // prerelease, "1.1.0" as stable.
        const Emu68Record record{
            tag, tag.find('-') != std::string::npos ? Emu68Channel::prerelease : Emu68Channel::stable,
            Emu68Boot::boardFromSettings(context.settings.pistormBoard),
            context.emu68BundleIsV2 ? Emu68Format::v2 : Emu68Format::v1, videoCore};
        writeHost(recordFile, record.text());
        Emu68StepFiles::install(context, recordFile, Emu68Record::path);
        context.log(
            localized("==> Emu68 record: %@ (%@, %@, VideoCore %@)",
                      {tag, rawString(record.channel), rawString(record.board), videoCore.value_or("?")}));
    } catch (...) {
        Emu68Update::discardTemporary(card);
        Emu68Update::discardTemporary(recordFile);
        throw;
    }
    Emu68Update::discardTemporary(card);
    Emu68Update::discardTemporary(recordFile);
}

FullBuildStepPtr FullBuildSteps::makeEmu68RecordStep() {
    return std::make_unique<Emu68RecordStep>();
}

} // namespace BuildKit

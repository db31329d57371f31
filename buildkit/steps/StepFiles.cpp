/*
 * Moves files between a partition of the image and uniquely named working files in the staging
 * folder. Reading extracts to a working file, decodes its bytes to UTF-8 and removes it; writing
 * builds the complete host file first and then copies it over through writeBack. storedPath finds
 * the spelling the partition uses, for edits that should keep it. Reads report failure in their
 * result, while writes throw.
 */
#include "buildkit/steps/StepFiles.hpp"

#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/Uuid.hpp"
#include "buildkit/steps/HostScript.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "diskkit/formats/TextEncoding.hpp"

namespace BuildKit::StepFiles {

std::filesystem::path workingFile(const FullBuildContext& context, const std::string& prefix,
                                  const std::string& suffix) {
    return context.stageDir / (prefix + Uuid::random().text() + suffix);
}

std::optional<std::filesystem::path> stageFoundCopy(const std::filesystem::path& file, const std::string& tag,
                                                    const FullBuildContext& context) {
    const auto copy = workingFile(context, tag + "-found-");
    std::error_code ec;
    std::filesystem::remove(copy, ec);
    DiskKit::copyHostFile(file, copy, ec);
    if (ec) {
        // A failed copy may have left part of the file behind, and the caller gets no path by
        // which to remove it.
        EngineFS::removeHostItem(copy);
        return std::nullopt;
    }
    return copy;
}

void writeBack(FullBuildContext& context, const std::filesystem::path& host, const std::string& partition,
               const std::string& path) {
    // The drawer is made only when the path names one: "S/Startup-Sequence" makes "S", while
    // "Disk.info" or "/Disk.info" makes nothing.
    if (const size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0)
        context.fs().makeDirectory(partition, path.substr(0, slash));
    context.sessions.session(partition).copyFromHost(host, path, false);
}

std::optional<std::string> readScript(FullBuildContext& context, const std::string& partition,
                                      const std::string& path, const std::string& prefix,
                                      ScriptDecoding decoding) {
    const auto host = workingFile(context, prefix);
    std::optional<std::string> text;
    // The text is set only when both extraction and reading succeed; otherwise it stays empty and
    // the caller sees nothing.
    if (context.fs().extractFile(partition, path, host))
        if (const auto bytes = DiskKit::readHostFile(host))
            text = decoding == ScriptDecoding::latin1 ? DiskKit::latin1ToUtf8(*bytes)
                                                      : DiskKit::decodeUtf8OrLatin1(*bytes).text;
    EngineFS::removeHostItem(host);
    return text;
}

std::optional<std::string> storedPath(FullBuildContext& context, const std::string& partition,
                                      const std::string& path) {
    // Only the last component is looked up. With "Startup-Sequence" stored in "S", the path
    // "s/startup-sequence" comes back as "s/Startup-Sequence": the folder part stays as the caller
    // wrote it.
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
    const std::string wanted = lowercasedText(path.substr(slash == std::string::npos ? 0 : slash + 1));
    // A partition that cannot be opened or a folder that cannot be listed ends like a missing
    // entry, so a caller cannot tell these cases apart.
    try {
        for (const auto& entry : context.sessions.session(partition).listEntries(folder))
            if (lowercasedText(entry.name) == wanted)
                return folder.empty() ? entry.name : folder + "/" + entry.name;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

ImageText readImageText(FullBuildContext& context, const std::string& partition, const std::string& path,
                        const std::string& prefix, ScriptDecoding decoding) {
    ImageText result;
    if (!context.fs().exists(partition, path))
        return result;
    // Set before the attempt, so a failed extraction or read below keeps this state; only decoded
    // bytes change it to text.
    result.state = ImageText::State::unreadable;
    const auto host = workingFile(context, prefix);
    if (context.fs().extractFile(partition, path, host))
        if (const auto bytes = DiskKit::readHostFile(host)) {
            // This branch leaves `encoding` at its default, which is already latin1; the other one
            // records what the decoder detected.
            if (decoding == ScriptDecoding::latin1) {
                result.text = DiskKit::latin1ToUtf8(*bytes);
            } else {
                auto decoded = DiskKit::decodeUtf8OrLatin1(*bytes);
                result.text = std::move(decoded.text);
                result.encoding = decoded.encoding;
            }
            result.state = ImageText::State::text;
        }
    EngineFS::removeHostItem(host);
    return result;
}

void writeScript(FullBuildContext& context, const std::string& partition, const std::string& path,
                 const std::string& text, const std::string& prefix) {
    const auto host = workingFile(context, prefix);
    // The working file is removed on both ways out, and the exception then goes on to the caller
    // unchanged. Since the host file is written first, a failure there leaves the script on the
    // image untouched.
    try {
        writeHostScript(text, host);
        writeBack(context, host, partition, path);
    } catch (...) {
        EngineFS::removeHostItem(host);
        throw;
    }
    EngineFS::removeHostItem(host);
}

} // namespace BuildKit::StepFiles

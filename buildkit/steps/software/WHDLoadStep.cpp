/*
 * Puts the WHDLoad wrapper and the recognised Kickstart ROMs on the boot partition, as two
 * independent halves run one after the other. The wrapper half reads a search page, picks the
 * highest numbered archive or a fallback address, fetches it through the download cache, unpacks
 * it into a scratch folder and copies its folders by name. The ROM half loads a digest table,
 * hashes the files that have a ROM's size and copies those it finds under the table's names. Both
 * halves share only the build context, whose settings decide which of them runs. A failed copy or
 * download does not stop the step, but a cancelled download is thrown on.
 */
#include "buildkit/steps/software/WHDLoadStep.hpp"

#include <algorithm>
#include <set>
#include <system_error>

#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/EngineUnpack.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/inspect/FileDigest.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "buildkit/packages/CurlTransfer.hpp"
#include "buildkit/packages/EngineDownloadCache.hpp"
#include "buildkit/packages/StepEndpoints.hpp"
#include "buildkit/steps/DriverDownloads.hpp"
#include "buildkit/steps/StepFiles.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "diskkit/formats/TextEncoding.hpp"

namespace BuildKit {

namespace fs = std::filesystem;

namespace {

// Already percent-encoded ("%2C" is a comma), because searchPage joins it to the address as it
// stands. It has no leading "?" or "&", since searchPage picks the one that fits the address.
constexpr const char* searchQuery = "_search_=1&search=WHDLoadWrapper&category_id=&exclude=&limit=10&"
                                    "httplinks=on&username=ftp%2Cany&filesonly=on";
// In bytes: 1 << 20 is 1,048,576. It bounds both the transfer and the text searchPage accepts.
constexpr int64_t searchPageLimit = 1 << 20;

// Owns the scratch folder of one wrapper installation: the destructor removes it on every way out
// of the scope, early returns and exceptions included.
struct WrapperScratch {
    fs::path path;
    ~WrapperScratch() { EngineFS::removeHostItem(path); }
};

// Looks at the entry itself and not at what a link points to, so a symbolic link is not regular
// even when its target is. A missing path gives false as well.
bool isRegular(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(path, ec));
}

// Copies a host file onto the boot partition; false when that fails.
bool copyOnto(FullBuildContext& context, const fs::path& file, const std::string& path) {
    // An exception ends here as false, so that one file that cannot be written does not keep the
    // following ones from being copied. Callers that need to report the failure must test the
    // result.
    try {
        StepFiles::writeBack(context, file, context.bootPart, path);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The name is joined to "Devs/Kickstarts/", so anything that could lead out of that drawer is
// refused.
bool isRomName(const std::string& name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    // Taken as unsigned so that the bytes of a UTF-8 letter, 0x80 and above, do not turn negative
    // and fall under the test for control characters.
    return std::none_of(name.begin(), name.end(),
                        [](unsigned char c) { return c == '/' || c == ':' || c < 0x20 || c == 0x7f; });
}

// Lines split at LF, CR, VT, FF and NEL (U+0085 in the decoded text).
std::vector<std::string_view> tableLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        size_t width = 0;
        if (text[i] == '\n' || text[i] == '\r' || text[i] == '\v' || text[i] == '\f')
            width = 1;
        else if (text.substr(i, 2) == "\xC2\x85")
            width = 2;
        else if (text.substr(i, 3) == "\xE2\x80\xA8" || text.substr(i, 3) == "\xE2\x80\xA9")
            width = 3;
        if (!width)
            continue;
        lines.push_back(text.substr(start, i - start));
        start = i + width;
        // The loop adds the remaining one, so a break of three bytes moves `i` on by three in all
        // and its later bytes are not looked at again.
        i += width - 1;
    }
    lines.push_back(text.substr(start));
    return lines;
}

// The digits of "WHDLoadWrapper<digits>.lha" at `at`, or none.
std::optional<std::string_view> wrapperDigits(std::string_view text, size_t at) {
    static constexpr std::string_view stem = "WHDLoadWrapper";
    if (text.substr(at, stem.size()) != stem)
        return std::nullopt;
    size_t end = at + stem.size();
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
    if (end == at + stem.size() || text.substr(end, 4) != ".lha")
        return std::nullopt;
    return text.substr(at + stem.size(), end - at - stem.size());
}

// Every link to a wrapper archive in the page, in page order: a scheme, then characters other than
// quotes, "<", ">" and blanks, ending in the archive's name (the last such name of the run).
std::vector<std::string> wrapperLinks(std::string_view page) {
    std::vector<std::string> links;
    for (size_t at = page.find("http"); at != std::string_view::npos; at = page.find("http", at + 1)) {
        size_t rest;
        if (page.substr(at, 7) == "http://")
            rest = at + 7;
        else if (page.substr(at, 8) == "https://")
            rest = at + 8;
        else
            continue;
        // A run that no delimiter ends reaches to the end of the page.
        const size_t runEnd = std::min(page.find_first_of("\"'<> ", rest), page.size());
        // Searches backwards from the end of the run, so the last name in it is tried first. The
        // name has to start after `rest`, which keeps at least one character between the scheme
        // and the archive's name.
        for (size_t name = page.rfind("WHDLoadWrapper", runEnd);
             name != std::string_view::npos && name > rest;
             name = name == 0 ? std::string_view::npos : page.rfind("WHDLoadWrapper", name - 1)) {
            const auto digits = wrapperDigits(page, name);
            // The 4 is the length of ".lha": the whole name must end within the run. If it does
            // not, or has no digits, the next earlier name is tried.
            if (!digits || digits->data() + digits->size() + 4 > page.data() + runEnd)
                continue;
            const size_t end = size_t(digits->data() - page.data()) + digits->size() + 4;
            links.emplace_back(page.substr(at, end - at));
            // The loop's search goes on at `at` + 1, which is the first character after this link.
            // A second scheme inside the link therefore does not give a link of its own.
            at = end - 1;
            break;
        }
    }
    return links;
}

std::string withHttps(std::string link) {
    for (size_t at = link.find("http://"); at != std::string::npos; at = link.find("http://", at))
        link.replace(at, 7, "https://");
    return link;
}

// The search page's body when it answered 200 with UTF-8 text within the size limit.
std::optional<std::string> searchPage(const std::string& address, FullBuildContext& context) {
    CurlTransferOptions options;
    options.maxBytes = searchPageLimit;
    options.maxTime = std::chrono::seconds(30);
    options.idleTimeout = std::chrono::seconds(15);
    options.caFile = EngineDownloadCache::urlSessionOptions().caFile;
    std::string body;
    const auto result = curlTransfer(
        address + (address.find('?') == std::string::npos ? "?" : "&") + searchQuery, options,
        [&](std::span<const uint8_t> data, long) {
            // The chunk is added before the size is tested, so the body can pass the limit by part
            // of a chunk. The size test after the transfer then refuses the page.
            body.append(reinterpret_cast<const char*>(data.data()), data.size());
            return int64_t(body.size()) <= searchPageLimit;
        },
        context.stop);
    if (!result.ok() || result.httpStatus != 200 || int64_t(body.size()) > searchPageLimit ||
        !DiskKit::isValidUtf8(DiskKit::ByteView(reinterpret_cast<const uint8_t*>(body.data()), body.size())))
        return std::nullopt;
    return body;
}

// Takes the regular files directly in the folder, not its sub-folders. `target` must end in "/"
// because names are appended to it directly. A file that cannot be copied is passed over without a
// message.
void copyFilesOf(FullBuildContext& context, const fs::path& folder, const std::string& target) {
    for (const auto& file : WHDLoadStep::sortedContents(folder, false)) {
        std::string name = file.filename().string();
        // "StartupScript_ScreenText" sorts after a plain "StartupScript", so where the archive
        // holds both, this one is written later to the same path.
        if (target == "S/WHDLoad-Wrapper/" && name == "StartupScript_ScreenText")
            name = "StartupScript";
        copyOnto(context, file, target + name);
    }
}

// Both methods test the same two conditions, the staged package and the ROM folder setting. A
// change to when a half runs has to be made in both, or the planned size no longer matches what is
// written.
class WHDLoadBuildStep : public GatedBuildStep {
public:
    WHDLoadBuildStep() : GatedBuildStep("whdload", StepGates::whdload) {}

    // The wrapper's archive (at most all of it, unpacked for the while), and the Kickstart ROMs of
    // the folder with their patch files and the ROM table.
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override {
        if (WHDLoadStep::archiveStaged(context))
            if (const auto archive = cachedVersionedDownload("whdload-wrapper"))
                plannedArchive(*archive, writes);
        if (const auto& folder = context.settings.whdloadKickstartsDirPath) {
            // Counts every regular file of the folder, not only recognised ROMs: no file is hashed
            // here, so unrelated files enter the estimate too.
            for (const auto& rom : WHDLoadStep::sortedContents(*folder, false)) {
                std::error_code ec;
                writes.image.addFile(int64_t(fs::file_size(rom, ec)));
            }
            if (const auto table = WHDLoadStep::locateRomHashTable(context)) {
                std::error_code ec;
                writes.image.addFile(int64_t(fs::file_size(*table, ec)));
            }
            writes.image.folders += 1;
        }
    }

    void run(FullBuildContext& context) override {
        if (WHDLoadStep::archiveStaged(context))
            WHDLoadStep::installWrapper(context);
        // Does not depend on the staged package: the ROMs are installed whenever their folder is
        // set.
        if (const auto& folder = context.settings.whdloadKickstartsDirPath)
            WHDLoadStep::installKickstartROMs(*folder, context);
    }
};

} // namespace

// Looks only at the entries directly in the staging folder. Without a staging folder, or when it
// cannot be read, the answer is false and the wrapper is left alone.
bool WHDLoadStep::archiveStaged(const FullBuildContext& context) {
    const auto& staging = context.settings.packagesStagingDirPath;
    if (!staging)
        return false;
    std::error_code ec;
    for (fs::directory_iterator it(*staging, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = lowercasedText(it->path().filename().string());
        if (name == "whdload_usr.lha" || name == "whdload-user.lha" || name == "whdload.lha")
            return true;
    }
    return false;
}

// Lines without a ";" are skipped, which also drops the empty lines that CR LF endings leave.
std::map<std::string, std::string> WHDLoadStep::parseRomTable(std::string_view text) {
    std::map<std::string, std::string> table;
    for (std::string_view raw : tableLines(text)) {
        std::string line(raw);
        std::erase(line, '\r');
        const size_t first = line.find(';');
        if (first == std::string::npos)
            continue;
        const std::string digest = line.substr(0, first);
        // In "ABC;kick.rom;x" the separators are at 3 and 12, so 12 - 3 - 1 = 8 characters are
        // taken: "kick.rom". Without a second ";" the count becomes huge and substr cuts it to the
        // rest of the line.
        const std::string name = line.substr(first + 1, line.find(';', first + 1) - first - 1);
        if (digest.empty() || !isRomName(name))
            continue;
        // Lower case because the ROM digests are looked up by exact comparison.
        table[lowercasedText(digest)] = name;
    }
    return table;
}

// Searches all levels of the assets and returns the first match in the order the file system lists
// them. Only these two spellings count. The entry's type is not tested here; installKickstartROMs
// does that before reading it.
std::optional<fs::path> WHDLoadStep::locateRomHashTable(const FullBuildContext& context) {
    std::error_code ec;
    for (fs::recursive_directory_iterator
             it(context.assetsRoot, fs::directory_options::skip_permission_denied, ec),
         end;
         !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name == "KickStartRomHashes" || name == "KickstartRomHashes")
            return it->path();
    }
    return std::nullopt;
}

void WHDLoadStep::installKickstartROMs(const fs::path& folder, FullBuildContext& context) {
    context.log(localized("==> WHDLoad Kickstarts: scanning %@ for recognized ROMs", {folder.string()}));
    const auto tableFile = locateRomHashTable(context);
    const auto tableBytes =
        tableFile && isRegular(*tableFile) ? DiskKit::readHostFile(*tableFile) : std::nullopt;
    if (!tableBytes) {
        context.warnLeftOut(
            localized("WHDLoad Kickstarts"), localized("the ROM table of the assets is missing"),
            localized("KickStartRomHashes not found in assets; skipping kickstart ROM installation"));
        return;
    }
    // The table is read as Latin-1, in which every byte is a character, so the conversion gives
    // valid UTF-8 for names with accented letters.
    const auto table = parseRomTable(DiskKit::latin1ToUtf8(*tableBytes));

    // Keyed in lower case because Amiga file names ignore case: two spellings of a name would be
    // the same file in the drawer.
    std::map<std::string, std::string> installed; // lower-cased ROM name -> host file installed
    std::set<std::string> companions;
    for (const auto& rom : sortedContents(folder, false)) {
        std::error_code ec;
        const auto size = fs::file_size(rom, ec);
        // 256 KiB and 512 KiB. The test comes before the digest so that files of other sizes are
        // not read through for nothing.
        if (ec || (size != 262144 && size != 524288))
            continue;
        std::string digest;
        try {
            digest = md5Hex(rom);
        } catch (const std::exception&) {
            continue;
        }
        const auto entry = table.find(digest);
        if (entry == table.end())
            continue;
        const std::string& name = entry->second;
        const std::string host = rom.filename().string();
        // The first file in name order supplies the ROM. A later one with the same ROM name is not
        // copied, but still goes on to the companion search below, where it can add a file the
        // first one lacked.
        if (const auto earlier = installed.find(lowercasedText(name)); earlier != installed.end()) {
            context.log(localized("  -> %@ is identical to %@ (already installed)", {host, earlier->second}));
        } else if (copyOnto(context, rom, "Devs/Kickstarts/" + name)) {
            context.log("  -> " + host + " => DEVS:Kickstarts/" + name + " (MD5: " + digest + ")");
            installed[lowercasedText(name)] = host;
        } else {
            context.warnLeftOut(
                localized("WHDLoad Kickstarts"),
                localized("%@ could not be copied to DEVS:Kickstarts/%@", {host, name}),
                localized("WHDLoad Kickstarts: could not copy %@ to DEVS:Kickstarts/%@", {host, name}));
            // Without its ROM no companion is copied. The name is not in `installed` either, so a
            // later file with the same ROM name gets its own try.
            continue;
        }
        for (const char* extension : {"RTB", "PAT"}) {
            const std::string destination = "Devs/Kickstarts/" + name + "." + extension;
            if (companions.contains(lowercasedText(destination)))
                continue;
            // For a host file "my.rom" that the table calls "kick.rom", "my.rom.RTB" is tried
            // first, then "kick.rom.RTB"; either is written as "Devs/Kickstarts/kick.rom.RTB". The
            // first that exists ends the search, even when its copy fails.
            for (const fs::path& candidate :
                 {folder / (host + "." + extension), folder / (name + "." + extension)})
                if (isRegular(candidate)) {
                    // Recorded only after a successful copy, so another file of the same ROM can
                    // still supply the companion.
                    if (copyOnto(context, candidate, destination))
                        companions.insert(lowercasedText(destination));
                    break;
                }
        }
    }
    // Written even when no ROM was recognised, and under this one spelling whichever of the two
    // names the assets use.
    copyOnto(context, *tableFile, "S/KickStartRomHashes");
    context.log(localized("==> WHDLoad Kickstarts: installed %@",
                          {localizedCount(int64_t(installed.size()), "ROM", "ROMs")}));
}

// The first name in the text that has digits and ".lha" decides; names without them are passed
// over.
int64_t WHDLoadStep::wrapperVersion(std::string_view text) {
    for (size_t at = text.find("WHDLoadWrapper"); at != std::string_view::npos;
         at = text.find("WHDLoadWrapper", at + 1)) {
        const auto digits = wrapperDigits(text, at);
        if (!digits)
            continue;
        const auto first = digits->find_first_not_of('0');
        const std::string_view significant = first == std::string_view::npos ? "0" : digits->substr(first);
        // Any number of 18 digits fits in 64 bits, so std::stoll cannot overflow below. Leading
        // zeros do not count towards the 18.
        if (significant.size() > 18)
            return 0;
        return std::stoll(std::string(significant));
    }
    return 0;
}

std::optional<std::string> WHDLoadStep::latestWrapperURL(FullBuildContext& context) {
    const auto endpoints = StepEndpoints::current();
    const std::string search = endpoints.endpoint("whdload-wrapper-search").address;
    const std::string fallback = endpoints.endpoint("whdload-wrapper-fallback").address;
    if (isHTTPURL(search))
        if (const auto page = searchPage(search, context)) {
            // Only archives on the search page's own host: anything it links elsewhere would
            // replace C/WHDLoad with a program of unknown origin.
            const auto host = urlHost(withHttps(search));
            std::optional<std::string> best;
            // Starts below 0 so that an archive whose number reads as 0 can still be chosen when
            // the page has nothing higher.
            int64_t bestVersion = -1;
            for (const auto& link : wrapperLinks(*page)) {
                const std::string address = withHttps(link);
                if (urlHost(address) != host)
                    continue;
                // Numbers are compared, not text, so 10 beats "009". Of links with the same number
                // the first on the page stays.
                if (const int64_t version = wrapperVersion(address); version > bestVersion) {
                    best = address;
                    bestVersion = version;
                }
            }
            if (best) {
                context.log(localized("  -> Found latest: %@", {*best}));
                return best;
            }
        }
    if (fallback.empty())
        return std::nullopt;
    context.log(localized("  -> Using fallback URL: %@", {fallback}));
    return fallback;
}

void WHDLoadStep::installWrapper(FullBuildContext& context) {
    context.log(localized("==> WHDLoadWrapper: downloading and installing"));
    // Declared before anything is unpacked, so the folder is removed on each of the returns below.
    const WrapperScratch work{StepFiles::workingFile(context, "whdwrapper-")};
    std::error_code ignored;
    fs::create_directories(work.path, ignored);
    // Handed over as a function, so the search page is asked only if fetchVersioned calls it. An
    // address ending in "/WHDLoadWrapper017.lha" gives version "17" and the key
    // "WHDLoadWrapper017.lha".
    const auto resolve = [&]() -> std::optional<EngineDownloadCache::ResolvedAsset> {
        const auto address = latestWrapperURL(context);
        if (!address || !isHTTPURL(*address))
            return std::nullopt;
        const std::string key = address->substr(address->rfind('/') + 1);
        return EngineDownloadCache::ResolvedAsset{
            std::to_string(wrapperVersion(*address)), key, {*address}, {}, {}};
    };
    fs::path archive;
    try {
        archive = EngineDownloadCache::fetchVersioned("whdload-wrapper", EngineDownloadTransport::urlSession,
                                                      EngineAssetRequirement::optional,
                                                      context.settings.downloadPolicy, context.log, resolve,
                                                      context.stop)
                      .fileURL;
    } catch (const std::system_error& error) {
        // A stopped build must not look like a failed download, so cancellation is passed on.
        // Other errors leave `archive` empty and end in the warning below. This handler has to
        // stand before the one for std::exception, which would catch it too.
        if (error.code() == std::errc::operation_canceled)
            throw;
    } catch (const std::exception&) {
    }
    if (archive.empty()) {
        // The wrapper is the build's own extra: WHDLoad, which the user chose, runs without it.
        context.warnInfo(
            localized("WHDLoadWrapper download failed; WHDLoad.ori will remain without wrapper"));
        return;
    }
    logDownloadDigest(context, archive.filename().string(), archive);
    const fs::path extracted = work.path / "extract";
    try {
        EngineUnpack::warnNotUnpacked(context, "WHDLoadWrapper", EngineUnpack::lha(archive, extracted));
    } catch (const std::exception&) {
        context.warnInfo(localized("Failed to extract WHDLoadWrapper LHA"));
        return;
    }
    if (const auto commands = findDirectory("C", std::nullopt, extracted, 2)) {
        copyFilesOf(context, *commands, "C/");
        // Comes after the copy of the whole folder, so the wrapper is the last file written as
        // C/WHDLoad, also when the archive's "C" holds a WHDLoad of its own.
        if (isRegular(*commands / "WHDLoadWrapper"))
            copyOnto(context, *commands / "WHDLoadWrapper", "C/WHDLoad");
    }
    // Depth 3 leaves room for one enclosing folder, as in "Pack/S/WHDLoad-Wrapper". The parent
    // must be "S", so a folder of the same name elsewhere is not taken.
    if (const auto scripts = findDirectory("WHDLoad-Wrapper", "S", extracted, 3)) {
        copyFilesOf(context, *scripts, "S/WHDLoad-Wrapper/");
        // copyFilesOf leaves sub-folders out, so each is copied here with its contents. One that
        // fails is skipped and the rest go on.
        for (const auto& folder : sortedContents(*scripts, true))
            try {
                context.fs().copyDirectory(folder, context.bootPart,
                                           "S/WHDLoad-Wrapper/" + folder.filename().string());
            } catch (const std::exception&) {
            }
    }
    // The files of both folders land side by side in the scripts' drawer, without a sub-drawer.
    // "DB-General" comes second, so its files are written after those of "DB".
    for (const char* name : {"DB", "DB-General"})
        if (const auto database = findDirectory(name, std::nullopt, extracted, 2))
            copyFilesOf(context, *database, "S/WHDLoad-Wrapper/");
    context.log(localized("==> WHDLoadWrapper: installation complete"));
}

// Symbolic links are in neither list. A folder that is missing or cannot be read gives an empty
// list, and an error midway gives the entries read so far.
std::vector<fs::path> WHDLoadStep::sortedContents(const fs::path& folder, bool directories) {
    std::vector<fs::path> entries;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code statusError;
        const auto status = fs::symlink_status(it->path(), statusError);
        if (!statusError && (directories ? fs::is_directory(status) : fs::is_regular_file(status)))
            entries.push_back(it->path());
    }
    // Directory listings come in no fixed order. Sorting makes choices such as which of two equal
    // ROMs is installed the same on every run. The comparison is by bytes, so "Z" comes before
    // "a".
    std::sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().string() < b.filename().string();
    });
    return entries;
}

namespace {

// Compares all folders of one level before entering any of them. After that each is searched to
// the full depth before the next, so with `maxDepth` 3 "a/x/C" is found before "b/C". Names must
// match in case.
std::optional<fs::path> searchDirectory(const std::string& name, const std::optional<std::string>& parent,
                                        const fs::path& current, int maxDepth, int depth) {
    const auto folders = WHDLoadStep::sortedContents(current, true);
    if (depth < maxDepth)
        for (const auto& folder : folders)
            if (folder.filename() == name && (!parent || current.filename() == *parent))
                return folder;
    // With `maxDepth` 2 the start folder is depth 0 and its sub-folders depth 1. There 1 + 1 < 2
    // is false, so nothing deeper is opened.
    if (depth + 1 < maxDepth)
        for (const auto& folder : folders)
            if (auto found = searchDirectory(name, parent, folder, maxDepth, depth + 1))
                return found;
    return std::nullopt;
}

} // namespace

std::optional<fs::path> WHDLoadStep::findDirectory(const std::string& name,
                                                   const std::optional<std::string>& parent,
                                                   const fs::path& under, int maxDepth) {
    return searchDirectory(name, parent, under, maxDepth, 0);
}

// The step's class is local to this source file, so other code gets the step through this
// function.
FullBuildStepPtr FullBuildSteps::makeWHDLoadStep() {
    return std::make_unique<WHDLoadBuildStep>();
}

} // namespace BuildKit

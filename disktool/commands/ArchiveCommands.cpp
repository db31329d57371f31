/*
 * Runs the commands that unpack an ADF image and that extract, list and test an LHA archive. Each
 * one opens its input, lets the DiskKit classes do the work, prints results to out and complaints
 * to err, and ends a failure with a thrown CommandExit or a fail helper that does not return. The
 * two extractions set up a CreatedHostDestination before they touch the input, so that a failed
 * run can take back a folder it made.
 */
#include <cstdio>
#include <exception>
#include <optional>
#include <ostream>

#include "diskkit/archives/LHAArchive.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/formats/ShownText.hpp"
#include "diskkit/volume/HostExtraction.hpp"
#include "diskkit/volume/UaeSidecars.hpp"
#include "disktool/cli/CommandExit.hpp"
#include "disktool/cli/HostDestination.hpp"
#include "disktool/cli/Parsing.hpp"
#include "disktool/commands/Commands.hpp"

using namespace DiskKit;

namespace diskwright {

namespace {

// Tells each member no listing or extraction holds by name, one a line; true when there was one.
bool reportLeftOut(const LHAArchive& archive, const std::string& command, std::ostream& err) {
    for (const auto& name : archive.leftOut())
        err << command << ": left out " << shownLine(name) << ": its name is no place inside the folder\n";
    return !archive.leftOut().empty();
}

} // namespace

void adfExtract(const Args& given, std::ostream& out, std::ostream& err) {
    const CommandArguments split = splitAtEndOfOptions(given);
    const Args& a = split.values;
    Args positionals;
    bool uaeMetadata = false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!split.mayBeOption(i)) {
            positionals.push_back(a[i]);
        } else if (a[i] == "--uaemetadata") {
            uaeMetadata = true;
            // The flag may be followed by a format word, which is stepped over and changes nothing
            // else: --uaemetadata UaeFsDb x.adf out still leaves two positionals. mayBeOption is
            // asked first and must be false past the last argument, because a[i + 1] is read right
            // after it.
            if (split.mayBeOption(i + 1) && (a[i + 1] == "UaeMetafile" || a[i + 1] == "UaeFsDb"))
                ++i;
        } else if (a[i].size() > 1 && a[i][0] == '-') {
            fail(err, "adf extract: unknown option '" + a[i] + "'", 1);
        } else {
            positionals.push_back(a[i]);
        }
    }
    if (positionals.size() != 2)
        exitWithUsage(err, "adf extract <adf-path> <host-dir> [--uaemetadata]");
    const std::string& adf = positionals[0];
    const std::string& hostDir = positionals[1];
    const CreatedHostDestination destination(hostDir);
    try {
        auto volume = FFSFileSystem::openADF(adf, true);
        extractToHost(*volume, "", hostDir, uaeMetadata);
    } catch (const HostExtractionIncomplete& e) {
        // An incomplete extraction keeps what it wrote. This handler has to stand before the
        // general one, which would remove the folder.
        failWithKitError(err, "adf extract", e);
    } catch (const std::exception& e) {
        destination.removeIfCreated();
        failWithKitError(err, "adf extract", e);
    }
    out << "adf extract: '" << adf << "' \u2192 '" << hostDir << "'\n";
}

void lhaExtract(const Args& a, std::ostream& out, std::ostream& err) {
    size_t count = 0;
    std::vector<HostRename> renamed;
    // Held outside the try because leftOut is still read after the extraction.
    std::optional<LHAArchive> archive;
    const CreatedHostDestination destination(a[1]);
    try {
        archive.emplace(a[0]);
        count = archive->members().size();
        renamed = archive->extract(a[1]);
    } catch (const std::exception& e) {
        destination.removeIfCreated();
        fail(err, std::string("lha extract: ") + e.what(), 2);
    }
    out << "lha extract: '" << a[0] << "' \u2192 '" << a[1] << "' (" << count << " members)\n";
    // Like an image's extraction, one whose host tree differs from the archive says so and ends 1.
    for (const auto& r : renamed)
        err << "lha extract: renamed " << shownLine(r.sourcePath) << ": " << describeHostRename(r) << "\n";
    // reportLeftOut stands first so that its lines are printed even when a renamed file already
    // decides the status; the other way round, || would skip it.
    if (reportLeftOut(*archive, "lha extract", err) || !renamed.empty())
        throw CommandExit{1};
}

void lhaList(const Args& a, std::ostream& out, std::ostream& err) {
    try {
        LHAArchive archive(a[0]);
        size_t i = 0;
        for (const auto& m : archive.members()) {
            char crc[8];
            // Padded to four hex digits, so a CRC of 0x2f is printed as 002f.
            std::snprintf(crc, sizeof crc, "%04x", unsigned(m.crc16));
            out << "[" << i++ << "] " << m.method << " off=" << m.dataOffset << " comp=" << m.compressedSize
                << " orig=" << m.originalSize << " crc=" << crc << " " << shownLine(m.path) << "\n";
        }
        if (reportLeftOut(archive, "lha list", err))
            throw CommandExit{1};
    } catch (const CommandExit&) {
        // The status 1 thrown above must pass unchanged and not be turned into a failure with
        // status 2.
        throw;
    } catch (const std::exception& e) {
        fail(err, std::string("lha list: ") + e.what(), 2);
    }
}

// Every member is decoded and its CRC checked piece by piece; nothing is written anywhere.
void lhaTest(const Args& a, std::ostream& out, std::ostream& err) {
    std::optional<LHAArchive> archive;
    try {
        archive.emplace(a[0]);
    } catch (const std::exception& e) {
        fail(err, std::string("lha test: ") + e.what(), 2);
    }
    size_t ok = 0, failed = 0, i = 0;
    for (const auto& m : archive->members()) {
        // Directories take a number too, so a FAIL line carries the same index that lhaList prints
        // for that member.
        const size_t position = i++;
        if (m.isDirectory) {
            ++ok;
            continue;
        }
        try {
            archive->testMember(m);
            ++ok;
        } catch (const std::exception& e) {
            err << "[" << position << "] FAIL " << shownLine(m.path) << ": " << shownLine(e.what()) << "\n";
            ++failed;
        }
    }
    out << "ok=" << ok << " fail=" << failed << "\n";
    // Reported before either throw, so left-out names are told even when damaged members decide
    // the status. Three members, one a directory and one damaged, give ok=2 fail=1 and status 2.
    const bool leftOut = reportLeftOut(*archive, "lha test", err);
    if (failed > 0)
        throw CommandExit{2};
    if (leftOut)
        throw CommandExit{1};
}

} // namespace diskwright

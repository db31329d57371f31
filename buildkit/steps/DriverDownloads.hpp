#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "buildkit/engine/FullBuildStep.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"

namespace BuildKit {

class FullBuildContext;

// What many install steps do alike: fetch one archive from a fixed address through the engine
// download cache, find single files in the unpacked tree by name, and strip the MMU library payload
// from systems built for an Apollo 68080.

// The archive at `url` as a required asset of the step: logged as "==> Download: obtaining NAME
// (cache/HOST)" ("net" for an address without a host), fetched under the logical id "rtg-" + name
// with the name as cache key, the build's download policy and its cancellation. The file belongs
// to the cache: read it, never move or delete it. Throws EngineDownloadError::assetUnavailable
// (before any log line) when the text is not an address, and the cache's errors unchanged. With
// `httpsOnly` (programs no digest pins) anything but https, redirects included, fails the download.
std::filesystem::path obtainCachedDownload(const std::string& url, const std::string& archiveName,
                                           FullBuildContext& context, bool httpsOnly = false);

// The same for a file whose size and SHA-256 are known: the cache keeps and hands out only a copy
// that matches them.
std::filesystem::path obtainPinnedDownload(const std::string& url, const std::string& archiveName,
                                           int64_t size, const std::string& sha256,
                                           FullBuildContext& context);

// An archive of Aminet a step can do without (`aminetPath` below the archive's address), fetched
// as an optional asset: nothing when the cache cannot have it, which it has logged.
std::optional<std::filesystem::path> obtainOptionalAminetArchive(const std::string& logicalID,
                                                                 const std::string& cacheKey,
                                                                 const std::string& aminetPath,
                                                                 FullBuildContext& context);

// Of the regular files below `folder` whose lower-cased name equals `name` as given (so a name
// with capitals never matches) and, with a hint, whose lower-cased full path holds "/" + the
// lower-cased hint + "/", the first that a depth-first walk of name-sorted folders meets: the same
// file on every host, whatever order its filesystem lists a folder in. Folders and links are never returned
// or followed; unreadable folders are passed over. Never throws.
std::optional<std::filesystem::path> findFile(const std::filesystem::path& folder, const std::string& name,
                                              const std::optional<std::string>& pathHint = std::nullopt);
// For each name in turn, a whole walk as above: an earlier name wins wherever its file lies.
std::optional<std::filesystem::path> findFile(const std::filesystem::path& folder,
                                              const std::vector<std::string>& namesAnyOf);

// The file of the StepEndpoints row `key`, named `archiveName` in the cache, as
// obtainCachedDownload gets it; with no usable address in the table, only a copy the cache already
// holds under that name is used ("cache only" in the log line), so a file the user put there still
// serves.
std::filesystem::path obtainEndpointDownload(const std::string& key, const std::string& archiveName,
                                             FullBuildContext& context);

// A file of another party that the build uses only in a known form: the StepEndpoints row `key`,
// the name `cacheKey` it is cached under, the logical id of its downloads and the Amiga executable
// that must be inside it (empty: the file is used whole).
struct CheckedEndpoint {
    std::string key;
    std::string cacheKey;
    std::string logicalID;
    std::string member;
};

// The cache's request for such a file: with the row's pin when it sets a size and SHA-256 (only a
// copy of that size and digest serves), otherwise under the rule for files no pin vouches for
// (UnpinnedDownload.hpp: a download passes the file's own checks and its digest is recorded; a
// cached copy serves while it has that digest). The row's address is its one candidate when it is
// one a download can use.
CachedEngineAssetRequest checkedEndpointRequest(const CheckedEndpoint& file);

// That file through the download cache: logs "==> Download: obtaining NAME (cache/HOST)", or
// "(cache only: no address set for "KEY")" without a usable address, and answers the cache's copy.
// The cache's errors pass unchanged.
std::filesystem::path obtainCheckedEndpointDownload(const CheckedEndpoint& file, FullBuildContext& context);

// Why the download cache passed over the copy it holds of such a file, when it holds one that it
// would not hand out: the pin's mismatch (pinnedFileMismatch), or, without a pin, that its
// SHA-256 is not the one recorded when it was checked. For the message of a step whose fetch
// failed, which otherwise only hears that nothing could be had.
std::optional<std::string> passedOverCachedCopy(const CheckedEndpoint& file);

// For a row's missingInputs: what the build lacks when a step fetches `cacheKey` from the
// StepEndpoints row `key` and the cache holds no usable copy of it: the address, to be set in the
// user's endpoint file; or, offline, the copy itself. Nothing when the file can be had.
std::optional<MissingInput> missingEndpoint(const FullBuildContext& context, const std::string& key,
                                            const std::string& cacheKey);
// The same for a file used only in a known form, whose cached copy counts only as
// checkedEndpointRequest accepts it: the rule obtainCheckedEndpointDownload applies, so a build
// this lets start never stops at the file half-way.
std::optional<MissingInput> missingCheckedEndpoint(const FullBuildContext& context,
                                                   const CheckedEndpoint& file);

// ---- for the steps' plannedWrites ----

// The file the download cache holds under `cacheKey`, as the obtain functions above hand it out
// without downloading anything; nothing when the cache holds none: what is still to be downloaded
// is not known before the build.
std::optional<std::filesystem::path> cachedDownload(const std::string& cacheKey);
// The same for an asset the cache keeps by its logical id and version (fetchVersioned): the file of
// the version it last kept.
std::optional<std::filesystem::path> cachedVersionedDownload(const std::string& logicalID);
// An LHA archive a step unpacks into the staging folder for the while of the step and takes files
// from: its members held there, and onto the image the members `taken` picks by their lower-cased
// "/"-joined path (every member when none is given), with the folders they lie in.
void plannedArchive(const std::filesystem::path& archive, BuildWrites& writes,
                    const std::function<bool(const std::string&)>& taken = {});
// A `taken` of plannedArchive: the members whose file name (lower-cased) is one of `names`.
std::function<bool(const std::string&)> filesNamed(std::vector<std::string> names);
// The icons (".info" members) of the archives staged for the build, which the package steps may
// put anywhere: for the steps that write the icons of a drawer again.
WrittenFiles stagedArchiveIcons(const FullBuildContext& context);
// The same for an archive of the download cache, when the cache holds it.
void plannedCachedArchive(const std::string& cacheKey, BuildWrites& writes,
                          const std::function<bool(const std::string&)>& taken = {});

// Logs the SHA-256 of a download that no published digest pins, so the log names what was used.
void logDownloadDigest(FullBuildContext& context, const std::string& name, const std::filesystem::path& file);

// A folder of the staging folder that holds one unpacked archive while a step works on it: emptied
// and made when it is created (a failure to make it is thrown), removed with everything in it when
// it goes, on every way out of the step.
class ExtractionFolder {
public:
    ExtractionFolder(const FullBuildContext& context, const std::string& name);
    ~ExtractionFolder();
    ExtractionFolder(const ExtractionFolder&) = delete;
    ExtractionFolder& operator=(const ExtractionFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Unpacks an LHA archive into the folder; false when it cannot be read or unpacked. A member
    // that does not come out as stored is warned and leaves `item` not on the image. A disk that
    // fails meanwhile is thrown (DiskKit::isDiskFault).
    bool unpackLha(const std::filesystem::path& archive, const std::string& item) const;

private:
    const FullBuildContext& context_;
    std::filesystem::path path_;
};

// Removes a host file or folder; a missing item or a failure is ignored.
void removeItemIgnoringErrors(const std::filesystem::path& item);

// Deletes Libs/mmu.library, the commands directly in C whose names begin "Mu" (exact case) and
// Locale/Help/MMUlib with its contents from the boot partition, and logs "==> LABEL: removed MMULibs
// payload — Apollo 68080 is not a standard MMU target (N item(s))" with the count of what it
// deleted; what it could not delete is a warning of its own that leaves `label` out. Never throws.
void removeMMULibsForApollo(FullBuildContext& context, const std::string& label);

} // namespace BuildKit

#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fleetkit/agent/AmigaClient.hpp"
#include "fleetkit/fleet/Executor.hpp"
#include "fleetkit/fleet/Observable.hpp"

namespace FleetKit {

// The parent of an Amiga path: "DH0:a/b" gives "DH0:a", "DH0:a" gives "DH0:", a volume root and
// a path without ":" are their own parents; a trailing "/" is cut first ("DH0:a/b/" gives "DH0:a/b").
std::string amigaParentPath(const std::string& path);

// The remote file browser of one Amiga: one directory listed through the agent, moved through by
// path, and files copied to this computer, saved where the user chose or dropped as a temporary
// copy. It lives on the main executor; the agent calls run on the workers.
class FilesModel : public std::enable_shared_from_this<FilesModel> {
public:
    static std::shared_ptr<FilesModel> make(std::shared_ptr<Executor> main,
                                            std::shared_ptr<WorkerPool> workers, AmigaClient client);

    Observable<std::string> path{"SYS:"};
    Observable<std::vector<AmigaDirEntry>> entries;
    Observable<std::string> status;
    Observable<bool> loading{false};
    const AmigaClient& client() const { return client_; }

    void reload();
    void open(const AmigaDirEntry& entry);
    void go(const std::string& typed);
    std::string childPath(const std::string& name) const;

    // Downloads a file entry to `target`: streamed into a temporary file beside it, renamed over
    // it only when complete, so that a failed download never leaves a partial file. Status
    // "downloading NAME… N%", then "saved NAME (N bytes)" or "download failed: ...".
    void save(const AmigaDirEntry& entry, const std::filesystem::path& target);

    // A copy of a remote file for a drag to another program, in `dragFolder` (made 0700 when
    // missing), under the entry's name. Names that are empty, ".", ".." or hold "/" are refused.
    // `done` gets the copy's path or the error text, on the main executor.
    void dragCopy(const AmigaDirEntry& entry, const std::filesystem::path& dragFolder,
                  std::function<void(std::optional<std::filesystem::path>, std::string)> done);
    // The user's own folder for drag copies: $XDG_RUNTIME_DIR/Orvane-DragExports when there is one,
    // else a folder of the user's in the temporary directory; never a shared name anyone could
    // have made first.
    static std::filesystem::path defaultDragFolder();

private:
    FilesModel(std::shared_ptr<Executor> main, std::shared_ptr<WorkerPool> workers, AmigaClient client);

    std::shared_ptr<Executor> main_;
    std::shared_ptr<WorkerPool> workers_;
    AmigaClient client_;
};

} // namespace FleetKit

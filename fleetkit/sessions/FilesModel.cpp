/*
 * Lists one remote directory at a time and copies files from it to local disk. The model's
 * observables are changed on the main executor, while listing and downloading run on the workers
 * with their own copies of the client and paths. Results come back through a weak pointer, so a
 * model that is gone meanwhile is simply skipped. Both save and dragCopy go through downloadTo,
 * which fills a temporary file and renames it into place.
 */
#include "fleetkit/sessions/FilesModel.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "diskkit/device/FileDescriptor.hpp"
#include "diskkit/device/Uuid.hpp"
#include "fleetkit/agent/TcpConnect.hpp"
#include "fleetkit/sessions/RemoteFileFetch.hpp"

namespace FleetKit {

namespace fs = std::filesystem;

namespace {

// A write may take fewer bytes than asked: if 600 of 1000 are taken, the next call starts at
// offset 600 with 400 left. An interrupted call is repeated, and a result of 0 counts as failure,
// which keeps the loop from spinning.
void writeAll(int fd, ByteView bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error("write failed: " + systemErrorText(errno));
        done += size_t(n);
    }
}

// Streams a remote file into a new file at `temporary` (which must not exist), then renames it
// to `target`. On any failure the temporary file is removed. Returns the byte count.
int64_t downloadTo(const AmigaClient& client, const std::string& remote, int64_t size,
                   const fs::path& temporary, const fs::path& target,
                   const std::function<void(double)>& progress) {
    // O_EXCL makes an existing name an error instead of overwriting it, and mode 0600 keeps the
    // partial file private. This happens before the try block, so a failure to create never
    // removes a file that was already there.
    DiskKit::FileDescriptor fd(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        throw std::runtime_error("cannot create " + temporary.string() + ": " + systemErrorText(errno));
    int64_t written = 0;
    try {
        fetchRemoteFile(
            client, remote, size,
            [&](ByteView piece) {
                writeAll(fd.get(), piece);
                written += int64_t(piece.size());
            },
            progress);
        // Sync and close come before the rename, because write errors may surface only here; the
        // target is replaced only after both succeed.
        if (::fsync(fd.get()) != 0 || !fd.close())
            throw std::runtime_error("cannot write " + temporary.string() + ": " + systemErrorText(errno));
        fs::rename(temporary, target);
    } catch (...) {
        // The error_code overload keeps a failed removal from throwing and hiding the original
        // error.
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw;
    }
    return written;
}

// An exception_ptr can be read only by rethrowing it; it must not be null here.
std::string errorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    }
}

} // namespace

std::string amigaParentPath(const std::string& path) {
    const size_t colon = path.find(':');
    if (colon == std::string::npos)
        return path;
    // For "DH0:a/b" the rest is "a/b" with its slash at 1, so the first 3 + 1 + 1 = 5 characters
    // remain: "DH0:a". With no slash the cut falls just after the colon.
    const std::string rest = path.substr(colon + 1);
    if (rest.empty())
        return path;
    const size_t slash = rest.rfind('/');
    if (slash != std::string::npos)
        return path.substr(0, colon + 1 + slash);
    return path.substr(0, colon + 1);
}

// The constructor is private so that a model is always owned by a shared_ptr; without such an
// owner weak_from_this would be empty and results would be dropped.
std::shared_ptr<FilesModel> FilesModel::make(std::shared_ptr<Executor> main,
                                             std::shared_ptr<WorkerPool> workers, AmigaClient client) {
    return std::shared_ptr<FilesModel>(
        new FilesModel(std::move(main), std::move(workers), std::move(client)));
}

FilesModel::FilesModel(std::shared_ptr<Executor> main, std::shared_ptr<WorkerPool> workers,
                       AmigaClient client)
    : main_(std::move(main)), workers_(std::move(workers)), client_(std::move(client)) {}

std::string FilesModel::childPath(const std::string& name) const {
    const std::string& current = path.get();
    // After a volume root no slash is added: "SYS:" and "Prefs" give "SYS:Prefs", while
    // "SYS:Prefs" and "Env" give "SYS:Prefs/Env".
    if (!current.empty() && (current.back() == ':' || current.back() == '/'))
        return current + name;
    return current + "/" + name;
}

void FilesModel::reload() {
    loading.set(true);
    status.set("reading " + path.get() + "\u2026");
    std::weak_ptr<FilesModel> weak = weak_from_this();
    // The worker gets this copy of the path, as the observable belongs to the main executor and
    // may change during the listing.
    const std::string listed = path.get();
    runBlocking<std::vector<AmigaDirEntry>>(
        *workers_, main_, [client = client_, listed] { return client.listDir(listed); },
        [weak](Outcome<std::vector<AmigaDirEntry>> outcome) {
            auto self = weak.lock();
            if (!self)
                return;
            if (outcome.ok()) {
                // The count is taken before the entries are moved away.
                const size_t count = outcome.value->size();
                self->entries.set(std::move(*outcome.value));
                self->status.set(std::to_string(count) + " items");
            } else {
                // A failed listing empties the view, so entries of the previous directory don't
                // appear under the new path.
                self->entries.set({});
                self->status.set("can\u2019t read " + self->path.get() + ": " + outcome.errorText());
            }
            self->loading.set(false);
        });
}

void FilesModel::open(const AmigaDirEntry& entry) {
    if (!entry.isDir)
        return;
    path.set(childPath(entry.name));
    reload();
}

void FilesModel::go(const std::string& typed) {
    const size_t first = typed.find_first_not_of(" \t");
    if (first == std::string::npos)
        return;
    path.set(typed.substr(first, typed.find_last_not_of(" \t") - first + 1));
    reload();
}

void FilesModel::save(const AmigaDirEntry& entry, const fs::path& target) {
    const std::string remote = childPath(entry.name);
    const std::string name = entry.name;
    status.set("downloading " + name + "\u2026");
    // The temporary file sits in the target's own directory, so the rename stays within one file
    // system. For "a.txt" it is ".a.txt.part-" plus a random UUID, which keeps parallel downloads
    // of one file apart.
    const fs::path temporary =
        target.parent_path() / ("." + target.filename().string() + ".part-" + DiskKit::Uuid::random().text());
    std::weak_ptr<FilesModel> weak = weak_from_this();
    // The worker holds its own reference to the executor, so progress can still be posted after
    // the model is gone.
    const auto main = main_;
    runBlocking<int64_t>(
        *workers_, main_,
        [client = client_, remote, size = entry.size, temporary, target, weak, main, name] {
            return downloadTo(client, remote, size, temporary, target, [weak, main, name](double fraction) {
                // Progress is reported on the worker, so the status change is posted to the main
                // executor. The percentage is cut, not rounded: 0.999 shows as 99%.
                main->post([weak, name, fraction] {
                    if (auto self = weak.lock())
                        self->status.set("downloading " + name + "\u2026 " +
                                         std::to_string(int(fraction * 100)) + "%");
                });
            });
        },
        [weak, name](Outcome<int64_t> outcome) {
            auto self = weak.lock();
            if (!self)
                return;
            if (outcome.ok())
                self->status.set("saved " + name + " (" + std::to_string(*outcome.value) + " bytes)");
            else
                self->status.set("download failed: " + outcome.errorText());
        });
}

fs::path FilesModel::defaultDragFolder() {
    // A variable that is set but empty counts as unset; otherwise the folder would become a
    // relative path.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        return fs::path(runtime) / "Orvane-DragExports";
    return fs::temp_directory_path() / ("Orvane-DragExports-" + std::to_string(::getuid()));
}

void FilesModel::dragCopy(const AmigaDirEntry& entry, const fs::path& dragFolder,
                          std::function<void(std::optional<fs::path>, std::string)> done) {
    const std::string remote = childPath(entry.name);
    const std::string name = entry.name;
    runBlocking<fs::path>(
        *workers_, main_,
        [client = client_, remote, name, size = entry.size, dragFolder] {
            // The name comes from the remote side and is appended to dragFolder, so it must be a
            // single path component. Throwing inside the worker's function delivers the refusal
            // through done, like other failures.
            if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
                throw std::runtime_error("\u201c" + name + "\u201d cannot be a file name here");
            // The folder must be ours alone: made 0700, not a link, owned by this user.
            if (::mkdir(dragFolder.c_str(), 0700) != 0 && errno != EEXIST)
                throw std::runtime_error("cannot make " + dragFolder.string() + ": " +
                                         systemErrorText(errno));
            struct stat info {};
            // lstat looks at a link itself, so a link to a directory fails S_ISDIR. The mask 077
            // refuses any group or other access: 0750 leaves 050 and is rejected.
            if (::lstat(dragFolder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
                info.st_uid != ::getuid() || (info.st_mode & 077) != 0)
                throw std::runtime_error(dragFolder.string() + " is not a private folder of this user");
            const fs::path target = dragFolder / name;
            const fs::path temporary = dragFolder / ("." + name + ".part-" + DiskKit::Uuid::random().text());
            // The rename replaces an earlier drag copy of the same name.
            downloadTo(client, remote, size, temporary, target, {});
            return target;
        },
        [done = std::move(done)](Outcome<fs::path> outcome) {
            // Unlike save, this holds no weak pointer to the model: done is called even when the
            // model is gone, so whatever it captures must still be valid then.
            if (outcome.ok())
                done(*outcome.value, {});
            else
                done(std::nullopt, errorText(outcome.error));
        });
}

} // namespace FleetKit

#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "diskkit/device/ByteFields.hpp"
#include "diskkit/formats/HostNames.hpp"

namespace DiskKit {

class StreamingFileSink;

// A destination folder that archive members are written into without ever leaving it: every
// path is walked one component at a time from the real root with O_NOFOLLOW, so neither an
// existing symbolic link nor one made earlier by the same archive is followed. A file whose name
// is taken is written to a temporary name and renamed into place, which replaces a file or link
// at the name but never writes through it; a directory in the way is an error. A file that fails
// is removed, so none is left half-written under its own name. Failures are thrown as
// std::filesystem::filesystem_error.
class ExtractionRoot {
public:
    // When the written files reach the disk. `eachFile`: each is written under a temporary name,
    // flushed and put in place. `batched`: a file whose name is free is made under it directly,
    // without waiting for the disk, and finish() flushes the filesystem once: one wait for the
    // disk instead of one per file. `scratch`: made as batched ones, nothing flushed, for folders
    // that are thrown away after use (a crash can only lose what would be thrown away anyway);
    // confinement is the same.
    enum class Durability { eachFile, batched, scratch };

    // Creates the folder (with intermediates) when it does not exist. Files not put in place
    // when the root goes away are removed.
    explicit ExtractionRoot(const std::filesystem::path& folder,
                            Durability durability = Durability::eachFile);
    ~ExtractionRoot();
    ExtractionRoot(const ExtractionRoot&) = delete;
    ExtractionRoot& operator=(const ExtractionRoot&) = delete;

    const std::filesystem::path& path() const { return root_; }

    // `components` are plain names: no "", ".", ".." or "/" (a caller error otherwise). Each
    // becomes a host name through HostNameChooser; renamed() lists those that needed another.
    void makeDirectories(const std::vector<std::string>& components);
    // The date a member carries, given to its file once the bytes are written (setHostFileDate).
    using Date = std::optional<std::chrono::system_clock::time_point>;
    // Writes a file, creating missing folders; with `mode` set, applies those permission bits.
    void writeFile(const std::vector<std::string>& components, ByteView data, int mode = -1,
                   const Date& modified = std::nullopt);
    // The same with the content made piece by piece into the sink; when `produce` throws, no
    // file is left under the name or a temporary one.
    void writeFile(const std::vector<std::string>& components,
                   const std::function<void(StreamingFileSink&)>& produce, int mode = -1,
                   const Date& modified = std::nullopt);
    // Ends a successful extraction: batched roots flush the filesystem they wrote to; roots that
    // flush each file flush every folder that gained a name. Throws when any of it fails, since
    // the files may then not be on the disk.
    void finish();
    // Makes a symbolic link when its target, followed from the link's folder through the tree as
    // it stands (earlier links included), stays below the root; returns false (nothing made)
    // otherwise.
    bool makeSymlink(const std::vector<std::string>& components, const std::string& target);
    // Judges every link made so far again against the finished tree, so that a later member
    // cannot turn an earlier link into an escape; removes such links and returns false.
    bool recheckLinks();

    // The members written under another host name than their own (too long, control characters).
    const std::vector<HostRename>& renamed() const { return names_.renamed(); }

private:
    // Makes the file under `name` when nothing holds it and writes it; false (nothing done) when
    // the name is taken.
    bool writeNew(int dirFd, const std::string& name, const std::function<void(StreamingFileSink&)>& produce,
                  int mode, const Date& modified, const std::filesystem::path& shownPath);
    std::vector<std::string> hostComponents(const std::vector<std::string>& components);
    int openDirectory(const std::vector<std::string>& components, size_t count, bool create);
    void noteChanged(const std::vector<std::string>& components, size_t count);
    bool staysInside(const std::vector<std::string>& linkFolder, const std::string& target) const;

    std::filesystem::path root_;
    int rootFd_ = -1;
    Durability durability_;
    bool wroteFiles_ = false;
    std::vector<std::pair<std::vector<std::string>, std::string>> links_;
    // Folders whose entries changed; each is flushed once when the extraction ends.
    std::set<std::vector<std::string>> changedFolders_;
    HostNameChooser names_;
};

// Splits an archive member name into plain components: empty and "." pieces are dropped.
// Returns false for names that would leave the folder ("..", or an absolute name).
bool safeComponents(const std::string& name, char separator, std::vector<std::string>& out);

// Writes bytes to a host file through a temporary file in the same folder and a rename, after
// flushing them; refuses to replace a directory.
void writeFileAtomically(const std::filesystem::path& path, ByteView data);

// The temporary file of a streamed write: bytes are appended as they are made, and restart()
// empties it for a second attempt.
class StreamingFileSink {
public:
    virtual ~StreamingFileSink() = default;
    virtual void write(ByteView data) = 0;
    virtual void restart() = 0;
};

// The same, with the content produced piece by piece into the sink, so output far larger than
// the memory it may take never has to be held at once. `flush` false skips making the file
// durable before it is put in place, for scratch folders that a crash throws away anyway.
void writeFileAtomically(const std::filesystem::path& path,
                         const std::function<void(StreamingFileSink&)>& produce, bool flush = true);

} // namespace DiskKit

#pragma once

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "diskkit/device/HostIO.hpp"

namespace DiskKit {

// Keeps the first disk fault met by a piece of work, wherever in it the error was caught. A
// failing disk (isDiskFaultError) ends a build; a step that catches every failure around an
// archive or a cached download and goes on would otherwise tell it as an item that "could not be
// unpacked" or "could not be downloaded". While a watch lives, every host call of the seam
// (HostIO) that fails with a disk fault is recorded as it returns, before any caller can swallow
// it: the work asks `take` after each of its parts and fails with what was recorded.
//
// The watch belongs to threads, not to the process: a build runs on a thread of the window's own
// process, beside the file manager, the card inspector and other builds, and a card the user
// browses meanwhile failing to read must not fail the build. So only calls on a thread that made
// a watch, or that joined one (`Share`/`Join`, `carried`), are recorded; work a build hands to a
// thread of its own carries its watch there. Calls on any other thread are never recorded, and
// two builds at once keep each their own fault.
class DiskFaultWatch {
public:
    struct Record;

    // The calling thread watches. A thread already in a watch stays in that one: a nested watch
    // sees and takes the same record, as the parts of one piece of work share their fault.
    DiskFaultWatch();
    ~DiskFaultWatch();
    DiskFaultWatch(const DiskFaultWatch&) = delete;
    DiskFaultWatch& operator=(const DiskFaultWatch&) = delete;

    // The first fault recorded since the watch began or was last taken, as the error to throw (a
    // std::system_error that isDiskFault tells, naming the file and what failed when the seam
    // knew them), and taken; nothing when there was none. `path` (when given) gets the file the
    // failed call was on, empty when the seam did not know it or the fault was kept as thrown.
    std::exception_ptr take(std::string* path = nullptr);

    // Keeps a disk fault met outside the seam (a std::filesystem call), as it was thrown, when
    // the calling thread is in a watch and nothing was recorded before; otherwise nothing.
    static void keep(std::exception_ptr fault);

    // The calling thread's watch, to be joined by a thread that works for it (empty: none).
    class Share {
    public:
        Share() = default;

    private:
        friend class DiskFaultWatch;
        std::shared_ptr<Record> record_;
    };
    static Share share();

    // While it lives, the calling thread is in the shared watch (none: the thread is in no watch).
    class Join {
    public:
        explicit Join(const Share& share);
        ~Join();
        Join(const Join&) = delete;
        Join& operator=(const Join&) = delete;

    private:
        std::shared_ptr<Record> previous_;
    };

    // `work` (called with nothing) made to run in the calling thread's watch on whichever thread
    // calls it: for the threads a piece of work starts to do part of it.
    template <class Work> static auto carried(Work work) {
        return [shared = share(), work = std::move(work)]() mutable {
            const Join joined(shared);
            return work();
        };
    }

    // For the seam: a call of `kind` failed with the disk fault `error` (the seam decides which
    // errors of which calls count). `path` names its file when the call was given one, relative
    // to the folder `fd` when it is not absolute; without a path, `fd` (-1: none) is asked for
    // its own. Recorded only on a thread in a watch.
    static void recordFailedCall(HostIO::Kind kind, int error, const char* path, int fd);

private:
    std::shared_ptr<Record> previous_;
    std::shared_ptr<Record> record_;
};

} // namespace DiskKit

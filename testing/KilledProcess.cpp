/*
 * Forks a child that does the work and reports with one byte over a pipe; the parent waits for it,
 * then kills and reaps the child.
 */
#include "testing/KilledProcess.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace OrvaneTesting {

bool runThenKill(const std::function<void()>& work, const std::function<void()>& whileRunning) {
    int ready[2];
    if (::pipe(ready) != 0)
        return false;
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        ::close(ready[0]);
        work();
        (void)!::write(ready[1], "1", 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    // If the child dies during the work, its write end closes and the read returns 0 instead of
    // blocking.
    const bool worked = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (worked && whileRunning)
        whileRunning();
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    return worked;
}

} // namespace OrvaneTesting

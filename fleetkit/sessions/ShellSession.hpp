#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "diskkit/device/Uuid.hpp"
#include "fleetkit/agent/AmigaClient.hpp"
#include "fleetkit/fleet/Executor.hpp"
#include "fleetkit/fleet/Observable.hpp"

namespace FleetKit {

// One answer in the shell's transcript: the command as sent (or "Unfreeze IMP"), the return code
// the agent gave (-1 when the request itself failed) and the output trimmed at both ends (or the
// error's text).
struct ShellEntry {
    DiskKit::Uuid id;
    std::string command;
    int32_t rc = 0;
    std::string output;
    bool operator==(const ShellEntry&) const = default;
};

// The AmigaDOS shell of a machine's detail window and its one ARexx action: one request at a
// time, every answer appended to a transcript that lives as long as the window. Lives on the main
// executor; agent calls run on the workers.
class ShellSession : public std::enable_shared_from_this<ShellSession> {
public:
    static constexpr uint16_t commandDeadline = 60;
    static constexpr double arexxTimeout = 60;
    // Lowers the imp3 player's task priority through the agent's ARexx port.
    static const std::string unfreezeScript;

    // `client` gives the agent of the machine as it is saved when a request starts.
    static std::shared_ptr<ShellSession> make(std::shared_ptr<Executor> main,
                                              std::shared_ptr<WorkerPool> workers,
                                              std::function<AmigaClient()> client);

    Observable<std::vector<ShellEntry>> transcript;
    Observable<bool> running{false};

    // Runs `typed` without the spaces at its ends (line breaks stay). False when nothing was sent
    // (only spaces, or a request in flight): the input field then keeps its text.
    bool runCommand(const std::string& typed);
    void unfreezeIMP();

    // Spaces and tabs (and the other Unicode spaces) cut at both ends, line breaks kept.
    static std::string trimmedSpaces(std::string_view text);
    // Spaces and line breaks cut at both ends.
    static std::string trimmedWhitespace(std::string_view text);

private:
    ShellSession(std::shared_ptr<Executor> main, std::shared_ptr<WorkerPool> workers,
                 std::function<AmigaClient()> client);
    void send(const std::string& shown, std::function<ExecResult(const AmigaClient&)> request);

    std::shared_ptr<Executor> main_;
    std::shared_ptr<WorkerPool> workers_;
    std::function<AmigaClient()> client_;
};

} // namespace FleetKit

/*
 * Sends one command or ARexx script at a time to a worker and turns its outcome, good or bad, into
 * a transcript entry on the main executor. Both public actions test running and then go through
 * send, which sets it and clears it again once the entry is in place. The trimming helpers decode
 * UTF-8 by hand, so that they cut whole characters and leave broken bytes alone.
 */
#include "fleetkit/sessions/ShellSession.hpp"

namespace FleetKit {

namespace {

bool isUnicodeSpace(char32_t c) {
    return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

bool isLineBreak(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The code point that starts at `at` and its length; a byte that starts no valid sequence is
// taken alone as U+FFFD, so that it is never trimmed.
std::pair<char32_t, size_t> codePointAt(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return {lead, 1};
    // 0 marks a lead of 0x80 to 0xBF, a continuation byte that cannot start a character.
    const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || at + length > text.size())
        return {0xFFFD, 1};
    // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. The bytes
    // E2 80 83 give 2, then 0x80, then 0x2003, a space three bytes long.
    char32_t c = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return {0xFFFD, 1};
        c = c << 6 | (byte(at + i) & 0x3F);
    }
    return {c, length};
}

std::string trimmedWhere(std::string_view text, const std::function<bool(char32_t)>& cut) {
    size_t from = 0;
    while (from < text.size()) {
        const auto [c, length] = codePointAt(text, from);
        if (!cut(c))
            break;
        from += length;
    }
    size_t to = text.size();
    // Steps back over at most three continuation bytes to a likely lead, then decodes forward. The
    // character must end exactly at `to`, or a stray byte is left as text. For 'a' C2 A0, `to` is
    // 3 and start moves to 1; the no-break space is cut and `to` becomes 1.
    while (to > from) {
        size_t start = to - 1;
        while (start > from && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && to - start < 4)
            --start;
        const auto [c, length] = codePointAt(text, start);
        if (start + length != to || !cut(c))
            break;
        to = start;
    }
    return std::string(text.substr(from, to - from));
}

} // namespace

// "options results" is what makes ARexx fill `result` after TASKPRI. Each path returns a sentence,
// so the transcript has something to show whether or not the port and the task exist.
const std::string ShellSession::unfreezeScript =
    "options results\n"
    "if ~show('P','ROVIK') then return 'no ROVIK port - needs rovik 0.12+'\n"
    "address 'ROVIK'\n"
    "'TASKPRI \"imp3\" -1'\n"
    "if rc = 5 then return 'no imp3 task running on this machine'\n"
    "if rc ~= 0 then return 'TASKPRI failed, rc=' || rc\n"
    "return 'decoder protected: ' || result";

std::string ShellSession::trimmedSpaces(std::string_view text) {
    return trimmedWhere(text, isUnicodeSpace);
}

std::string ShellSession::trimmedWhitespace(std::string_view text) {
    return trimmedWhere(text, [](char32_t c) { return isUnicodeSpace(c) || isLineBreak(c); });
}

std::shared_ptr<ShellSession> ShellSession::make(std::shared_ptr<Executor> main,
                                                 std::shared_ptr<WorkerPool> workers,
                                                 std::function<AmigaClient()> client) {
    return std::shared_ptr<ShellSession>(
        new ShellSession(std::move(main), std::move(workers), std::move(client)));
}

ShellSession::ShellSession(std::shared_ptr<Executor> main, std::shared_ptr<WorkerPool> workers,
                           std::function<AmigaClient()> client)
    : main_(std::move(main)), workers_(std::move(workers)), client_(std::move(client)) {}

bool ShellSession::runCommand(const std::string& typed) {
    const std::string command = trimmedSpaces(typed);
    if (command.empty() || running.get())
        return false;
    send(command, [command](const AmigaClient& client) { return client.exec(command, commandDeadline); });
    return true;
}

void ShellSession::unfreezeIMP() {
    if (running.get())
        return;
    send("Unfreeze IMP",
         [](const AmigaClient& client) { return client.arexx(unfreezeScript, arexxTimeout); });
}

void ShellSession::send(const std::string& shown, std::function<ExecResult(const AmigaClient&)> request) {
    // Set before the work is queued, so a second action on the main executor is turned away at
    // once. client_() is also called here, not on the worker.
    running.set(true);
    std::weak_ptr<ShellSession> weak = weak_from_this();
    runBlocking<ExecResult>(
        *workers_, main_, [client = client_(), request = std::move(request)] { return request(client); },
        [weak, shown](Outcome<ExecResult> outcome) {
            auto self = weak.lock();
            if (!self)
                return;
            // The rc of -1 stays when the request fails; only an answer from the agent replaces
            // it.
            ShellEntry entry{DiskKit::Uuid::random(), shown, -1, {}};
            if (outcome.ok()) {
                entry.rc = outcome.value->rc;
                entry.output = trimmedWhitespace(outcome.value->output);
            } else {
                entry.output = outcome.errorText();
            }
            // The list is copied, extended and set as a whole. running is cleared last, so whoever
            // reacts to that finds the entry already in the transcript.
            auto all = self->transcript.get();
            all.push_back(std::move(entry));
            self->transcript.set(std::move(all));
            self->running.set(false);
        });
}

} // namespace FleetKit

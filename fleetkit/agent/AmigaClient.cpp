#include "fleetkit/agent/AmigaClient.hpp"

#include <algorithm>
#include <cctype>

#include <unicode/utf8.h>

#include "diskkit/device/Precondition.hpp"
#include "diskkit/formats/TextEncoding.hpp"
#include "fleetkit/agent/AgentExchange.hpp"
#include "fleetkit/agent/AgentInfo.hpp"
#include "fleetkit/agent/AgentText.hpp"
#include "fleetkit/agent/AmigaWireError.hpp"

namespace FleetKit {

using namespace DiskKit;
using Opcode = AgentProtocol::Opcode;
using std::chrono::milliseconds;

namespace {

constexpr const char* amiVNCProgram = "SYS:Programs/AmiVNC/AmiVNC.020";

milliseconds seconds(double value) {
    return milliseconds(static_cast<int64_t>(std::max(0.0, value) * 1000.0));
}

void append(Bytes& out, ByteView bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void appendBE(Bytes& out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

ExecResult codeAndText(const Bytes& reply, const char* what) {
    if (reply.size() < 4)
        throw AmigaWireError::unreachable(std::string("short ") + what + " reply");
    return {static_cast<int32_t>(readBE32(reply, 0)), replyText(ByteView(reply).subspan(4))};
}

std::string quoted(const std::string& path) {
    return "\"" + path + "\"";
}

void requireQuotable(const std::string& path) {
    int32_t i = 0;
    const auto* p = reinterpret_cast<const uint8_t*>(path.data());
    const int32_t n = static_cast<int32_t>(path.size());
    while (i < n) {
        UChar32 c;
        U8_NEXT(p, i, n, c);
        if (c >= 0 && isUnquotableInAmigaDos(char32_t(c)))
            throw AmigaWireError::refused("not sent: the Amiga path " + path +
                                          " holds a '\"', '*' or control character, which an AmigaDOS "
                                          "command cannot quote");
    }
}

} // namespace

Bytes AmigaClient::request(Opcode opcode, ByteView payload, milliseconds limit) const {
    return agentExchange({host, port, token, transport, pins}, opcode, payload, limit);
}

std::map<std::string, std::string> AmigaClient::info(milliseconds limit) const {
    return parseAgentInfo(replyText(request(Opcode::info, {}, limit)));
}

ExecResult AmigaClient::exec(const std::string& command, uint16_t deadlineSeconds) const {
    Bytes payload;
    appendBE(payload, deadlineSeconds, 2);
    append(payload, latin1Bytes(command));
    return codeAndText(request(Opcode::exec, payload, milliseconds((int64_t(deadlineSeconds) + 15) * 1000)),
                       "EXEC");
}

ExecResult AmigaClient::arexx(const std::string& script, double timeoutSeconds) const {
    return codeAndText(request(Opcode::arexx, latin1Bytes(script), seconds(timeoutSeconds)), "AREXX");
}

std::vector<AmigaDirEntry> AmigaClient::listDir(const std::string& path) const {
    return parseDirListing(replyText(request(Opcode::list, latin1Bytes(path), std::chrono::seconds(10))));
}

Bytes AmigaClient::getFile(const std::string& path, double timeoutSeconds) const {
    return request(Opcode::getFile, latin1Bytes(path), seconds(timeoutSeconds));
}

Bytes AmigaClient::getRange(const std::string& path, uint32_t offset, uint32_t length,
                            double timeoutSeconds) const {
    Bytes payload;
    appendBE(payload, offset, 4);
    appendBE(payload, length, 4);
    append(payload, latin1Bytes(path));
    return request(Opcode::range, payload, seconds(timeoutSeconds));
}

void AmigaClient::sendFile(const std::string& path, ByteView data, size_t chunk,
                           const std::function<void(double)>& progress) const {
    DISKKIT_PRECONDITION(chunk > 0, "upload chunk of 0 bytes");
    requireQuotable(path);
    const auto write = [&](const std::string& target, ByteView bytes) {
        const Bytes name = latin1Bytes(target);
        if (name.size() > 0xFFFF)
            throw AmigaWireError::refused("not sent: the Amiga path is longer than 65535 bytes");
        Bytes payload;
        payload.reserve(2 + name.size() + bytes.size());
        appendBE(payload, name.size(), 2);
        append(payload, name);
        append(payload, bytes);
        request(Opcode::write, payload, std::chrono::seconds(300));
    };
    const auto report = [&](double fraction) {
        if (progress)
            progress(fraction);
    };
    if (data.size() <= chunk) {
        write(path, data);
        report(1.0);
        return;
    }
    const size_t parts = (data.size() + chunk - 1) / chunk;
    std::string partList;
    for (size_t k = 0; k < parts; ++k) {
        const std::string part = path + ".ap" + std::to_string(k);
        write(part, data.subspan(k * chunk, std::min(chunk, data.size() - k * chunk)));
        partList.append(k ? " " : "").append(quoted(part));
        report(double(k + 1) / double(parts + 1));
    }
    const ExecResult joined = exec("Join " + partList + " AS " + quoted(path), 180);
    try {
        exec("Delete " + partList + " QUIET", 120);
    } catch (const AmigaWireError&) {
        // Leftover parts are harmless; the joined file is what counts.
    }
    if (joined.rc != 0)
        throw AmigaWireError::refused("Join failed (rc " + std::to_string(joined.rc) + "): " + joined.output);
    report(1.0);
}

AmiVNCOutcome AmigaClient::startAmiVNC(bool fast, const std::string& password) const {
    // The password goes unquoted onto a command line: only letters and digits may.
    const bool plain = !password.empty() && std::all_of(password.begin(), password.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0;
    });
    if (!plain)
        throw AmigaWireError::refused("not sent: the VNC password must be letters and digits only");
    const int vncPort = fast ? 5901 : 5900;
    try {
        exec(std::string(amiVNCProgram) + " -p" + password, 20);
    } catch (const AmigaWireError&) {
    }
    try {
        exec(std::string("Run >NIL: <NIL: ") + amiVNCProgram + " -s" + std::to_string(vncPort) +
                 (fast ? " -a" : ""),
             10);
    } catch (const AmigaWireError&) {
    }
    return {true, "AmiVNC is serving :" + std::to_string(vncPort) + "."};
}

AmiVNCOutcome AmigaClient::installAmiVNC() const {
    for (const std::string command : {"bundra", "BUNDRA:bundra"}) {
        try {
            exec(command + " update", 120);
        } catch (const AmigaWireError&) {
        }
        ExecResult install{-1, {}};
        bool installFailed = false;
        try {
            install = exec(command + " install amivnc", 180);
        } catch (const AmigaWireError&) {
            installFailed = true;
        }
        int32_t listed = -1;
        try {
            listed = exec(std::string("List ") + amiVNCProgram + " LFORMAT=%N", 15).rc;
        } catch (const AmigaWireError&) {
        }
        if (listed == 0 || install.rc == 0)
            return {true, "AmiVNC installed."};
        const bool unknownCommand =
            lowercasedText(install.output).find("unknown command") != std::string::npos;
        if (!unknownCommand && !install.output.empty() && !installFailed) {
            // The first 400 characters of the output (a character is one UTF-8 sequence).
            size_t cut = 0;
            for (int characters = 0; cut < install.output.size() && characters < 400; ++characters) {
                ++cut;
                while (cut < install.output.size() && (uint8_t(install.output[cut]) & 0xC0) == 0x80)
                    ++cut;
            }
            return {false, "bundra couldn\u2019t install AmiVNC:\n" + install.output.substr(0, cut)};
        }
    }
    return {false,
            "Couldn\u2019t run bundra to install AmiVNC. Install it on the Amiga: `bundra install amivnc`."};
}

std::string AmigaClient::uiTree() const {
    return replyText(request(Opcode::uiTree, {}, std::chrono::seconds(10)));
}

std::string AmigaClient::uiClick(const std::string& gadget, const std::string& window,
                                 bool doubleClick) const {
    const std::string line = std::string(doubleClick ? "dclick" : "click") + "\t" + window + "\t" + gadget;
    return replyText(request(Opcode::uiClick, latin1Bytes(line), std::chrono::seconds(10)));
}

uint32_t AmigaClient::regionHash() const {
    const Bytes reply = request(Opcode::hash, {}, std::chrono::seconds(10));
    if (reply.size() < 4)
        throw AmigaWireError::unreachable("short HASH reply");
    return readBE32(reply, 0);
}

AmigaScreenshot AmigaClient::screenshot(double timeoutSeconds) const {
    return parseScreenshot(request(Opcode::shot, {}, seconds(timeoutSeconds)));
}

void AmigaClient::click(int64_t x, int64_t y, uint8_t button, uint8_t count) const {
    Bytes payload{static_cast<uint8_t>(AgentProtocol::InputEvent::click)};
    appendBE(payload, uint64_t(std::clamp<int64_t>(x, 0, 65535)), 2);
    appendBE(payload, uint64_t(std::clamp<int64_t>(y, 0, 65535)), 2);
    payload.push_back(button);
    payload.push_back(count);
    request(Opcode::input, payload, std::chrono::seconds(10));
}

void AmigaClient::type(const std::string& text) const {
    Bytes payload{static_cast<uint8_t>(AgentProtocol::InputEvent::text)};
    int32_t i = 0;
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t n = static_cast<int32_t>(text.size());
    while (i < n) {
        UChar32 c;
        U8_NEXT(p, i, n, c);
        if (c >= 0 && c < 256)
            payload.push_back(static_cast<uint8_t>(c));
    }
    if (payload.size() == 1)
        return;
    request(Opcode::input, payload, std::chrono::seconds(10));
}

void AmigaClient::pressKey(uint8_t rawcode, uint16_t qualifier) const {
    for (uint8_t down : {1, 0}) {
        Bytes payload{static_cast<uint8_t>(AgentProtocol::InputEvent::key), rawcode, down};
        appendBE(payload, qualifier, 2);
        request(Opcode::input, payload, std::chrono::seconds(10));
    }
}

AmigaDevices AmigaClient::devices(double timeoutSeconds) const {
    return parseDevices(replyText(request(Opcode::devices, {}, seconds(timeoutSeconds))));
}

Bytes AmigaClient::rawRead(const std::string& device, uint32_t unit, uint32_t flags, uint64_t offset,
                           uint32_t length, double timeoutSeconds) const {
    if (length > maxFrame)
        throw AmigaWireError::refused("not sent: a RAWREAD of " + std::to_string(length) +
                                      " bytes is more than one reply may carry (" + std::to_string(maxFrame) +
                                      ")");
    Bytes payload;
    appendBE(payload, unit, 4);
    appendBE(payload, flags, 4);
    appendBE(payload, offset, 8);
    appendBE(payload, length, 4);
    append(payload, latin1Bytes(device));
    Bytes reply = request(Opcode::rawRead, payload, seconds(timeoutSeconds));
    if (reply.size() != length)
        throw AmigaWireError::unreachable("short RAWREAD reply");
    return reply;
}

const std::map<std::string, uint8_t>& amigaRawkeys() {
    static const std::map<std::string, uint8_t> keys{
        {"backspace", 0x41}, {"tab", 0x42},  {"enter", 0x43}, {"return", 0x44}, {"esc", 0x45},
        {"delete", 0x46},    {"help", 0x5F}, {"space", 0x40}, {"up", 0x4C},     {"down", 0x4D},
        {"right", 0x4E},     {"left", 0x4F}, {"f1", 0x50},    {"f2", 0x51},     {"f3", 0x52},
        {"f4", 0x53},        {"f5", 0x54},   {"f6", 0x55},    {"f7", 0x56},     {"f8", 0x57},
        {"f9", 0x58},        {"f10", 0x59},
    };
    return keys;
}

} // namespace FleetKit

#include "diskhelper/kit/HelperProtocol.hpp"

#include <nlohmann/json.hpp>

namespace DiskHelperKit {

using nlohmann::json;

namespace {

json parseObject(std::span<const uint8_t> body, const char* what) {
    json document;
    try {
        document = json::parse(body.begin(), body.end());
    } catch (const json::exception&) {
        throw ProtocolError(std::string("the ") + what + " is not JSON");
    }
    if (!document.is_object())
        throw ProtocolError(std::string("the ") + what + " is not a JSON object");
    return document;
}

std::vector<uint8_t> bytesOf(const json& document) {
    const std::string text = document.dump();
    return {text.begin(), text.end()};
}

} // namespace

std::vector<uint8_t> encodeRequest(const HelperRequest& request) {
    json document;
    if (request.op == HelperRequest::Op::helperVersion) {
        document["op"] = "helperVersion";
    } else {
        document["op"] = "openDevice";
        document["path"] = request.path;
        document["writable"] = request.writable;
    }
    return bytesOf(document);
}

HelperRequest decodeRequest(std::span<const uint8_t> body) {
    const json document = parseObject(body, "request");
    const auto op = document.find("op");
    if (op == document.end() || !op->is_string())
        throw ProtocolError("the request names no operation");
    HelperRequest request;
    if (*op == "helperVersion") {
        request.op = HelperRequest::Op::helperVersion;
        return request;
    }
    if (*op != "openDevice")
        throw ProtocolError("unknown operation \"" + op->get<std::string>() + "\"");
    const auto path = document.find("path");
    const auto writable = document.find("writable");
    if (path == document.end() || !path->is_string())
        throw ProtocolError("openDevice needs a text \"path\"");
    if (writable == document.end() || !writable->is_boolean())
        throw ProtocolError("openDevice needs a true or false \"writable\"");
    request.op = HelperRequest::Op::openDevice;
    request.path = path->get<std::string>();
    // Every system call would read the path only up to the NUL and open what the part before it
    // names: such a path names no device.
    if (request.path.find('\0') != std::string::npos)
        throw ProtocolError("the path holds a NUL byte");
    request.writable = writable->get<bool>();
    return request;
}

std::vector<uint8_t> encodeReply(const HelperReply& reply) {
    json document = json::object();
    if (reply.version)
        document["version"] = *reply.version;
    if (reply.build)
        document["build"] = *reply.build;
    if (reply.opened)
        document["opened"] = true;
    if (reply.error)
        document["error"] = *reply.error;
    return bytesOf(document);
}

HelperReply decodeReply(std::span<const uint8_t> body) {
    const json document = parseObject(body, "reply");
    HelperReply reply;
    int parts = 0;
    if (const auto version = document.find("version"); version != document.end()) {
        if (!version->is_string())
            throw ProtocolError("the reply's version is not a text");
        reply.version = version->get<std::string>();
        ++parts;
    }
    if (const auto opened = document.find("opened"); opened != document.end()) {
        if (!opened->is_boolean() || !opened->get<bool>())
            throw ProtocolError("the reply's \"opened\" is not true");
        reply.opened = true;
        ++parts;
    }
    if (const auto error = document.find("error"); error != document.end()) {
        if (!error->is_string())
            throw ProtocolError("the reply's error is not a text");
        reply.error = error->get<std::string>();
        ++parts;
    }
    if (parts != 1)
        throw ProtocolError("the reply holds " + std::to_string(parts) + " answers instead of one");
    if (const auto build = document.find("build"); build != document.end()) {
        if (!build->is_string() || !reply.version)
            throw ProtocolError("the reply's build is not a text beside its version");
        reply.build = build->get<std::string>();
    }
    return reply;
}

} // namespace DiskHelperKit

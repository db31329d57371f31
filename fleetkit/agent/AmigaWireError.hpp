#pragma once

#include <exception>
#include <string>

namespace FleetKit {

// The one error of the agent client. Exchange failures (connection, TLS, send, receive, broken
// frames, short replies) are `unreachable`; an agent that says no is `refused` with its text; an
// agent that wants a token (or another one) is `authRequired`. what() is the text shown to users.
class AmigaWireError : public std::exception {
public:
    enum class Kind { unreachable, refused, authRequired };

    static AmigaWireError unreachable(std::string text) { return {Kind::unreachable, std::move(text)}; }
    static AmigaWireError refused(std::string text) { return {Kind::refused, std::move(text)}; }
    static AmigaWireError authRequired() { return {Kind::authRequired, {}}; }

    Kind kind() const { return kind_; }
    // The carried text (empty for authRequired).
    const std::string& text() const { return text_; }
    // "unreachable(...)", "refused(...)" or "authRequired", for logs and test messages.
    std::string fullText() const;
    const char* what() const noexcept override { return description_.c_str(); }

private:
    AmigaWireError(Kind kind, std::string text);

    Kind kind_;
    std::string text_;
    std::string description_;
};

} // namespace FleetKit

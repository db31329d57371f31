#pragma once

#include <exception>
#include <string>

namespace FleetKit {

// Every failure of the RFB client. what() is the text for the user: `unreachable` the text itself,
// `proto` "RFB protocol error: " + text, `authFailed` "VNC authentication failed: " + text,
// `tooLarge` (a screen larger than the viewer holds) the text itself.
class RFBError : public std::exception {
public:
    enum class Kind { unreachable, proto, authFailed, tooLarge };

    RFBError(Kind kind, std::string text);
    static RFBError unreachable(std::string text) { return {Kind::unreachable, std::move(text)}; }
    static RFBError proto(std::string text) { return {Kind::proto, std::move(text)}; }
    static RFBError authFailed(std::string text) { return {Kind::authFailed, std::move(text)}; }
    static RFBError tooLarge(std::string text) { return {Kind::tooLarge, std::move(text)}; }

    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    Kind kind_;
    std::string text_;
    std::string description_;
};

} // namespace FleetKit

#pragma once

#include <stdexcept>
#include <string>

namespace Orvane {

// The application's own build error. what() is the user-readable description; technical() is
// the form the failure line of the log carries (case and payload).
class BuildError : public std::runtime_error {
public:
    // `refused`: the build stopped before it wrote anything.
    enum class Kind { commandFailed, badOutput, missingBundleResource, refused };

    static BuildError refused(const std::string& message) { return {Kind::refused, message}; }
    static BuildError commandFailed(const std::string& message) { return {Kind::commandFailed, message}; }
    static BuildError badOutput(const std::string& message) { return {Kind::badOutput, message}; }
    static BuildError missingBundleResource(const std::string& name) {
        return {Kind::missingBundleResource, name};
    }

    Kind kind() const { return kind_; }
    // The message, or the resource name for missingBundleResource.
    const std::string& payload() const { return payload_; }
    std::string technical() const;

private:
    BuildError(Kind kind, const std::string& payload);

    Kind kind_;
    std::string payload_;
};

} // namespace Orvane

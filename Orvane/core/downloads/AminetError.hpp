#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace OrvaneCore {

// Why an archive download gave no file; what() is the text the user and the build log see.
class AminetError : public std::runtime_error {
public:
    enum class Case { invalidURL, httpError, emptyResponse, downloadFailed, hashMismatch, allMirrorsFailed };

    static AminetError invalidURL(const std::string& text);
    static AminetError httpError(int64_t statusCode, const std::string& url);
    static AminetError emptyResponse(const std::string& url);
    static AminetError downloadFailed(const std::string& url, const std::string& detail);
    static AminetError hashMismatch(const std::string& filename, const std::string& expected,
                                    const std::string& actual);
    static AminetError allMirrorsFailed(const std::string& aminetPath);

    Case errorCase() const { return case_; }
    // The address, path or file name the error is about.
    const std::string& subject() const { return subject_; }

private:
    AminetError(Case c, std::string subject, const std::string& description)
        : std::runtime_error(description), case_(c), subject_(std::move(subject)) {}

    Case case_;
    std::string subject_;
};

} // namespace OrvaneCore

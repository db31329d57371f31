/*
 * Composes download errors: each factory pairs a Case with the one value subject() later returns
 * and builds the full text for what().
 */
#include "Orvane/core/downloads/AminetError.hpp"

namespace OrvaneCore {

AminetError AminetError::invalidURL(const std::string& text) {
    return AminetError(Case::invalidURL, text, "Invalid Aminet URL: " + text);
}

AminetError AminetError::httpError(int64_t statusCode, const std::string& url) {
    return AminetError(Case::httpError, url, "HTTP " + std::to_string(statusCode) + " from " + url);
}

AminetError AminetError::emptyResponse(const std::string& url) {
    return AminetError(Case::emptyResponse, url, "Empty response from " + url);
}

// The reason comes first and the address last: detail "connection refused" gives "connection
// refused — " and then the address, while subject() holds the address alone.
AminetError AminetError::downloadFailed(const std::string& url, const std::string& detail) {
    return AminetError(Case::downloadFailed, url, detail + " \u2014 " + url);
}

// The file name is the subject; both digests appear only in the text.
AminetError AminetError::hashMismatch(const std::string& filename, const std::string& expected,
                                      const std::string& actual) {
    return AminetError(Case::hashMismatch, filename,
                       "MD5 mismatch for " + filename + ": expected " + expected + ", got " + actual);
}

AminetError AminetError::allMirrorsFailed(const std::string& aminetPath) {
    return AminetError(Case::allMirrorsFailed, aminetPath, "All mirrors failed for: " + aminetPath);
}

} // namespace OrvaneCore

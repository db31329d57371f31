/*
 * Writes a message and throws CommandExit to carry the status up to run; failWithKitError chooses
 * that status from the exception's dynamic type and then goes through fail.
 */
#include "disktool/cli/CommandExit.hpp"

#include <new>
#include <ostream>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/volume/HostExtraction.hpp"

namespace diskwright {

void exitWithUsage(std::ostream& err, const std::string& text) {
    err << "Usage: diskwright " << text << "\n";
    throw CommandExit{1};
}

void fail(std::ostream& err, const std::string& line, int status) {
    err << line << "\n";
    throw CommandExit{status};
}

std::string describeError(const std::exception& error) {
    // The what() text of bad_alloc differs between standard libraries, so a fixed wording replaces
    // it.
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return "not enough memory";
    return error.what();
}

void failWithKitError(std::ostream& err, const std::string& prefix, const std::exception& error) {
    int status = 2;
    if (const auto* disk = dynamic_cast<const DiskKit::AmigaDiskError*>(&error)) {
        using Kind = DiskKit::AmigaDiskError::Kind;
        // Only the kinds listed here lower the status to 1; another kind keeps the initial 2.
        const Kind kind = disk->kind();
        if (kind == Kind::pathNotFound || kind == Kind::mbrPartitionOutOfBounds ||
            kind == Kind::invalidMBRSignature)
            status = 1;
    } else if (dynamic_cast<const DiskKit::HostExtractionIncomplete*>(&error)) {
        status = 1;
    }
    fail(err, prefix + ": " + describeError(error), status);
}

} // namespace diskwright

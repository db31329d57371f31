/*
 * Decides which failures cost a transfer one item and which end it. ItemSkips::attempt hands the
 * caught exception to itemRefusal: a text means that item is skipped with this reason, and nothing
 * means the exception is thrown on.
 */
#include "Orvane/core/browser/TransferSkips.hpp"

#include <system_error>

#include "Orvane/core/model/BrowserSourceDescriptor.hpp"
#include "buildkit/model/Localization.hpp"
#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/HostFileChange.hpp"

namespace Orvane::TransferEngine {

namespace {

std::string meanwhileReason(bool wasThere) {
    return wasThere
               ? BuildKit::localized("another program changed the one there after the question; it is kept")
               : BuildKit::localized(
                     "another program put one of that name there after the question; it is kept");
}

} // namespace

// The reason is worked into the full what() text with the name and also kept alone, because the
// report puts the name beside the reason itself.
TargetChangedMeanwhile::TargetChangedMeanwhile(const std::string& name, bool wasThere)
    : std::runtime_error(
          BuildKit::localized("“%@”: %@; nothing was written to it.", {name, meanwhileReason(wasThere)})),
      reason_(meanwhileReason(wasThere)), name_(name) {}

// Rethrowing lets the catch clauses sort the error by type; the pointer must hold an exception. A
// kind that no branch accepts leaves its clause and reaches the nullopt at the end, so a new
// failure ends the transfer until it is listed here.
std::optional<std::string> itemRefusal(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const TargetChangedMeanwhile& e) {
        return e.reason();
    } catch (const DiskKit::HostFileChanged&) {
        return std::string(DiskKit::HostFileChanged::reason);
    } catch (const DiskKit::AmigaDiskError& e) {
        using Kind = DiskKit::AmigaDiskError::Kind;
        // The payload's bare reason is preferred, with the full message standing in when it is
        // empty.
        if (e.kind() == Kind::invalidName)
            return e.payload().reason.empty() ? std::string(e.what()) : e.payload().reason;
        if (e.kind() == Kind::fileTooLarge)
            return std::string(e.what());
    } catch (const BrowserError& e) {
        if (e.kind() == BrowserError::Kind::invalidName)
            return std::string(e.what());
    } catch (const std::system_error& e) {
        // A host folder that refuses the name (too long, not in its encoding).
        if (e.code() == std::errc::filename_too_long || e.code() == std::errc::illegal_byte_sequence)
            return e.code().message();
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace Orvane::TransferEngine

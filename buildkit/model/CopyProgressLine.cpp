/*
 * Turns the progress of a copy into one log line and back, and into a percentage and a sentence
 * for people. The writer and the parser share the prefix and must agree on the phase words,
 * separators and units, so a change to one needs the same change in the other. Parsing consumes
 * the line from the front and gives nothing at the first mismatch.
 */
#include "buildkit/model/CopyProgressLine.hpp"

#include <charconv>

#include "buildkit/model/Localization.hpp"
#include "diskkit/formats/ByteCountText.hpp"

namespace BuildKit {

namespace {

constexpr std::string_view prefix = "==> [native-engine] progress: ";

// Reads "DONE/TOTAL" followed by `unit` at the front of `text`, and moves past it.
bool readPair(std::string_view& text, std::string_view unit, int64_t& done, int64_t& total) {
    const char* end = text.data() + text.size();
    auto [afterDone, e1] = std::from_chars(text.data(), end, done);
    // The end check must come before the read, as the text may stop right after the first number.
    if (e1 != std::errc() || afterDone == end || *afterDone != '/')
        return false;
    auto [afterTotal, e2] = std::from_chars(afterDone + 1, end, total);
    // The number parser accepts a minus sign, so negative counts are refused here.
    if (e2 != std::errc() || done < 0 || total < 0)
        return false;
    text.remove_prefix(static_cast<size_t>(afterTotal - text.data()));
    if (!text.starts_with(unit))
        return false;
    text.remove_prefix(unit.size());
    return true;
}

} // namespace

std::string CopyProgressLine::line() const {
    return std::string(prefix) + (phase == Phase::preparing ? "preparing " : "copying ") +
           std::to_string(bytesDone) + "/" + std::to_string(bytesTotal) + " bytes, " +
           std::to_string(filesDone) + "/" + std::to_string(filesTotal) + " files: " + what;
}

bool CopyProgressLine::isProgressLine(std::string_view line) {
    return line.starts_with(prefix);
}

std::optional<CopyProgressLine> CopyProgressLine::parse(std::string_view line) {
    if (!line.starts_with(prefix))
        return std::nullopt;
    line.remove_prefix(prefix.size());
    CopyProgressLine progress;
    if (line.starts_with("preparing "))
        progress.phase = Phase::preparing;
    else if (line.starts_with("copying "))
        progress.phase = Phase::copying;
    else
        return std::nullopt;
    // Both phase words end in the first space, so this drops exactly the word just matched.
    line.remove_prefix(line.find(' ') + 1);
    if (!readPair(line, " bytes, ", progress.bytesDone, progress.bytesTotal) ||
        !readPair(line, " files: ", progress.filesDone, progress.filesTotal))
        return std::nullopt;
    // Taken last and whole, so the name may contain spaces, slashes or colons.
    progress.what = std::string(line);
    return progress;
}

int CopyProgressLine::percent() const {
    // Rounds down, so 999 of 1000 gives 99. An empty total counts as finished. Floating point
    // avoids overflow when a large byte count is multiplied by 100.
    const auto share = [](int64_t done, int64_t total) {
        if (total <= 0 || done >= total)
            return 100;
        return static_cast<int>(static_cast<long double>(done) * 100 / static_cast<long double>(total));
    };
    return bytesTotal > 0 ? share(bytesDone, bytesTotal) : share(filesDone, filesTotal);
}

std::string CopyProgressLine::text() const {
    const std::string bytes = DiskKit::byteCountText(bytesDone);
    const std::string total = DiskKit::byteCountText(bytesTotal);
    return phase == Phase::preparing ? localized("Preparing %@: %@ of %@, %lld of %lld files",
                                                 {what, bytes, total, filesDone, filesTotal})
                                     : localized("Copying %@: %@ of %@, %lld of %lld files",
                                                 {what, bytes, total, filesDone, filesTotal});
}

} // namespace BuildKit

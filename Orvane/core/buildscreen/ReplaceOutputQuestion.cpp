/*
 * Checks the output path on disk and, when something stands there, words the question with the
 * file and folder names filled in.
 */
#include "Orvane/core/buildscreen/ReplaceOutputQuestion.hpp"

#include "buildkit/model/Localization.hpp"

namespace Orvane {

namespace fs = std::filesystem;
using BuildKit::localized;

std::optional<ReplaceOutputQuestion> replaceOutputQuestion(const std::optional<fs::path>& output) {
    if (!output)
        return std::nullopt;
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link still counts; the error_code form
    // reports a failed lookup without throwing.
    if (!fs::exists(fs::symlink_status(*output, ec)))
        return std::nullopt;
    // For "/x.img" the parent is "/", whose filename is empty, so the whole path is shown instead.
    const fs::path folder = output->parent_path();
    return ReplaceOutputQuestion{
        localized("Replace “%@”?", {output->filename().string()}),
        localized(
            "A file with this name already exists in the folder “%@”. The build replaces it once the new "
            "image is complete; if the build fails or is cancelled, it stays as it is.",
            {folder.filename().empty() ? folder.string() : folder.filename().string()}),
        localized("Replace")};
}

} // namespace Orvane

#include "Orvane/core/commandline/ExtractCommand.hpp"

#include <filesystem>

#include "Orvane/core/desktop/AmigaExtractService.hpp"
#include "buildkit/model/AppVersion.hpp"
#include "diskkit/formats/ShownText.hpp"

namespace Orvane {

std::string extractUsageText() {
    return "Usage:\n"
           "  orvane-extract [--] <file>...\n"
           "\n"
           "Unpacks each LHA archive (.lha, .lzh) and ADF floppy image (.adf) into a new folder beside it.\n"
           "Entries whose names this computer cannot take are given other names, each one listed.\n"
           "\n"
           "Options:\n"
           "  --help      Show this help text\n"
           "  --version   Show the version\n"
           "  --          End of options: every argument after it is a file\n";
}

int runExtractCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    std::vector<std::filesystem::path> inputs;
    bool options = true;
    for (const auto& argument : arguments) {
        if (options && argument == "--") {
            options = false;
        } else if (options && (argument == "--help" || argument == "-h")) {
            out << extractUsageText();
            return 0;
        } else if (options && argument == "--version") {
            out << "orvane-extract " << BuildKit::appVersion() << "\n";
            return 0;
        } else if (options && argument.size() > 1 && argument[0] == '-') {
            err << "Unknown option: " << argument << "\n\n" << extractUsageText();
            return 1;
        } else {
            inputs.emplace_back(std::filesystem::absolute(argument));
        }
    }
    if (inputs.empty()) {
        err << "No files to extract.\n";
        return 1;
    }
    const auto outcome = AmigaExtractService::extractAll(inputs);
    for (const auto& folder : outcome.extracted)
        out << DiskKit::shownLine(folder.string()) << "\n";
    out.flush();
    // One line per entry written under another name than its own, per entry left out and per
    // file that failed, with its reason, as a terminal tool reports; all may hold names from
    // inside the archives, shown escaped, a line feed too, so that each stays one line.
    for (const auto& rename : outcome.renamed)
        err << "orvane-extract: " << DiskKit::shownLine(rename) << "\n";
    for (const auto& entry : outcome.leftOut)
        err << "orvane-extract: " << DiskKit::shownLine(entry) << "\n";
    for (const auto& failure : outcome.failures)
        err << "orvane-extract: " << DiskKit::shownLine(failure) << "\n";
    // An entry left out makes the folder differ from the file: not everything was unpacked.
    return outcome.failures.empty() && outcome.leftOut.empty() ? 0 : 1;
}

} // namespace Orvane

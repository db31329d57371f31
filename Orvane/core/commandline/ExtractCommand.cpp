#include "Orvane/core/commandline/ExtractCommand.hpp"

#include <filesystem>

#include "Orvane/core/desktop/AmigaExtractService.hpp"

namespace Orvane {

int runExtractCommand(const std::vector<std::string>& files, std::ostream& out, std::ostream& err) {
    if (files.empty()) {
        err << "No files to extract.\n";
        return 1;
    }
    std::vector<std::filesystem::path> inputs;
    for (const auto& file : files)
        inputs.emplace_back(std::filesystem::absolute(file));
    const auto outcome = AmigaExtractService::extractAll(inputs);
    const auto shown = AmigaExtractService::presentation(outcome, inputs);
    for (const auto& folder : shown.revealFolders)
        out << folder.string() << "\n";
    out.flush();
    if (!shown.showAlert)
        return 0;
    err << shown.alertMessage << "\n" << shown.alertText << "\n";
    return 1;
}

} // namespace Orvane

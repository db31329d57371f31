// The desktop's unpack of Amiga archives and floppies (AmigaExtractService::extractAll, what the
// file manager's "extract here" runs): the input's first byte picks the file's extension (".lha",
// ".lzh" or ".adf"), the rest is the file, placed alone in a folder whose containment is checked
// afterwards (OrvaneFuzz::ContainedTree): the unpack makes its own folder beside the file, and
// nothing may be written outside the folder or through a link out of it. The unpack never throws:
// each file either is extracted (its folder there) or has one failure line (and no folder is
// left); the window's summary of it is made without trouble.

#include <cstdlib>

#include "Orvane/core/desktop/AmigaExtractService.hpp"
#include "fuzz/FuzzSupport.hpp"

using Orvane::AmigaExtractService;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    static const char* const extensions[] = {".lha", ".lzh", ".adf", ".ADF"};
    const OrvaneFuzz::ContainedTree out("desktop-extract", size % 2 == 1);
    const fs::path file = out.path() / (std::string("disk") + extensions[data[0] % std::size(extensions)]);
    {
        const auto written = OrvaneFuzz::scratchFile("desktop-input", data + 1, size - 1);
        fs::rename(written, file);
    }
    const auto outcome = AmigaExtractService::extractAll({file});
    out.check();
    if (outcome.extracted.size() + outcome.failures.size() != 1)
        std::abort();
    const fs::path folder = out.path() / "disk";
    if (!outcome.extracted.empty() && (outcome.extracted[0] != folder || !fs::is_directory(folder)))
        std::abort();
    if (!outcome.failures.empty() && fs::exists(folder))
        std::abort();
    (void)AmigaExtractService::presentation(outcome, {file});
    return 0;
}

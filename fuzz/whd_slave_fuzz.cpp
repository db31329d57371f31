// The game name a WHDLoad slave stores in its header (WHDGamesStep::slaveName), read from every
// ".slave" file of a user's games folder, and the line of iGame's games list a build writes with
// it. A name is valid UTF-8 of at most 100 characters with no line end; the list's line for it is
// one line of 14 fields whatever the name holds (quotes, ";", control characters).

#include <cstdlib>
#include <string>

#include "buildkit/steps/software/WHDGamesStep.hpp"
#include "diskkit/formats/TextEncoding.hpp"

using namespace BuildKit;

namespace {

// The ";" that separate fields, outside the quotes of a field; false when a quote is left open.
bool fieldSeparators(const std::string& line, int& count) {
    bool quoted = false;
    count = 0;
    for (const char c : line) {
        if (c == '"')
            quoted = !quoted;
        else if (c == ';' && !quoted)
            ++count;
    }
    return !quoted;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto name = WHDGamesStep::slaveName(DiskKit::ByteView(data, size));
    if (!name)
        return 0;
    if (name->empty() || name->size() > 200 || name->find_first_of("\r\n") != std::string::npos ||
        !DiskKit::isValidUtf8(
            DiskKit::ByteView(reinterpret_cast<const uint8_t*>(name->data()), name->size())))
        std::abort();
    const std::string list =
        WHDGamesStep::gamesListCSV({{*name, "DH1:WHDGames/" + *name + "/" + *name + ".slave"},
                                    {*name, "DH1:WHDGames/Other/Game.slave"}});
    size_t start = 0;
    int lines = 0;
    for (size_t end; (end = list.find('\n', start)) != std::string::npos; start = end + 1, ++lines) {
        int separators = 0;
        if (!fieldSeparators(list.substr(start, end - start), separators) || separators != 13)
            std::abort();
    }
    if (lines != 2 || start != list.size())
        std::abort();
    return 0;
}

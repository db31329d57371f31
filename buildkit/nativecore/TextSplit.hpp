#pragma once

#include <string>
#include <vector>

namespace BuildKit {

// The pieces of `text` between the separators, empty pieces included ("a::b" gives "a", "",
// "b"; "" gives one empty piece).
inline std::vector<std::string> splitText(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (true) {
        const size_t at = text.find(separator, start);
        if (at == std::string::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// The pieces with `separator` between them ("" for none).
inline std::string joinedText(const std::vector<std::string>& pieces, const std::string& separator) {
    std::string out;
    for (size_t i = 0; i < pieces.size(); ++i)
        out += (i ? separator : std::string()) + pieces[i];
    return out;
}

} // namespace BuildKit

#pragma once

// Picasso96 settings files as the VideoCore readers see them: IFF chunks (odd bodies padded) and
// a FORM of STHD/BDNM pairs naming boards with their settings values.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace VideoCoreSettingsTesting {

inline std::string iffChunk(const std::string& id, const std::string& body) {
    std::string out = id;
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(char((body.size() >> shift) & 0xFF));
    out += body;
    if (body.size() % 2)
        out.push_back('\0');
    return out;
}

// One STHD (the settings value, then padding) and one BDNM (the name) per board.
inline std::string boardSettings(const std::vector<std::pair<uint32_t, std::string>>& boards) {
    std::string out("FORM\0\0\0\0PREF", 12);
    for (const auto& [value, name] : boards) {
        const std::string word{char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
        out += iffChunk("STHD", word + std::string(8, '\0')) + iffChunk("BDNM", name + std::string(1, '\0'));
    }
    return out;
}

} // namespace VideoCoreSettingsTesting

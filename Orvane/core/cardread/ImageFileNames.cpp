/*
 * Builds the date and name proposed for an image file, finds the folder to save it in and measures
 * the space a file takes.
 */
#include "Orvane/core/cardread/ImageFileNames.hpp"

#include <QStandardPaths>

#include <ctime>
#include <sys/stat.h>

namespace Orvane {

std::string isoDate(std::chrono::system_clock::time_point when, bool utc) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm parts{};
    if (utc)
        ::gmtime_r(&seconds, &parts);
    else
        ::localtime_r(&seconds, &parts);
    // The ten characters of a date with a four-digit year and the closing zero fit into 16 bytes.
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
    return text;
}

std::string proposedImageName(const std::string& name, const std::string& date, const std::string& suffix,
                              const std::string& extension) {
    // The name "A/B: C" with the date 2026-03-07, no suffix and the extension "img" becomes "A-B -
    // C 2026-03-07.img". The extension is added after the replacement and stays as given.
    const std::string raw = name + " " + date + suffix;
    std::string out;
    for (const char c : raw) {
        if (c == '/')
            out += '-';
        else if (c == ':')
            out += " -";
        else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            out += '-';
        else
            out += c;
    }
    return out + "." + extension;
}

std::optional<std::filesystem::path> downloadsFolder() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty())
        return std::nullopt;
    return std::filesystem::path(folder.toStdString());
}

std::optional<int64_t> allocatedBytes(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return std::nullopt;
    // st_blocks counts units of 512 bytes, so 8 blocks are 4096 bytes; a sparse file can give less
    // than its length.
    return int64_t(st.st_blocks) * 512;
}

} // namespace Orvane

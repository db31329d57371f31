/*
 * Serialises files into LHA level-0 members held in one growing byte buffer. The folder-packing
 * function walks a directory, sorts what it finds, maps the host paths to Amiga names, then feeds
 * a local writer one file at a time and returns its finished bytes. Adding a member does all its
 * validation and compression before touching the buffer, so a refused member leaves earlier ones
 * intact. The end byte goes onto a copy, which is why more members can follow after finishing.
 */
#include "diskkit/archives/LHAWriter.hpp"

#include <algorithm>
#include <ctime>
#include <fstream>
#include <memory>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include "diskkit/archives/LH5Encoder.hpp"
#include "diskkit/archives/LHACRC16.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/device/HostInput.hpp"

namespace DiskKit {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxNameCharacters = 231;
// 22 + 233 = 255, the largest value header[0] can hold.
constexpr size_t kMaxNameBytes = 233; // the header-size byte counts at most 255 header bytes
constexpr uint64_t kMaxMemberSize = 0xFFFFFFFFull;

size_t userPerceivedCharacters(const std::string& utf8) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8);
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) {
        // Code points are never fewer than grapheme clusters, so this fallback can refuse a name
        // but not let a longer one through.
        return static_cast<size_t>(text.countChar32());
    }
    it->setText(text);
    size_t count = 0;
    while (it->next() != icu::BreakIterator::DONE) {
        ++count;
    }
    return count;
}

} // namespace

uint32_t LHAWriter::dosDateTime(Date date) {
    const std::time_t t = std::chrono::system_clock::to_time_t(date);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) {
        // Month 1, day 1 and year 0, which is midnight on 1980-01-01.
        return (1u << 21) | (1u << 16);
    }
    // The year has seven bits counted from 1980, so it is clamped to 1980..2107; month and day
    // stay as they are. Seconds are stored halved: 56 becomes 28, and a leap second 60 is first
    // lowered to 59, giving 29.
    const int year = std::clamp(local.tm_year + 1900 - 1980, 0, 127);
    return static_cast<uint32_t>(year) << 25 | static_cast<uint32_t>(local.tm_mon + 1) << 21 |
           static_cast<uint32_t>(local.tm_mday) << 16 | static_cast<uint32_t>(local.tm_hour) << 11 |
           static_cast<uint32_t>(local.tm_min) << 5 | static_cast<uint32_t>(std::min(local.tm_sec, 59) / 2);
}

void LHAWriter::addFile(const std::string& path, ByteView data, std::optional<Date> modificationDate) {
    // Amiga LhA and lhasa read "\" in a level-0 name as the folder separator.
    std::string name;
    for (const auto& piece : splitPathComponents(path)) {
        if (!name.empty()) {
            name += '\\';
        }
        name += piece;
    }
    // An empty name and an overlong one share this error. The byte length is checked again after
    // conversion, since that is what the header stores.
    if (name.empty() || userPerceivedCharacters(name) > kMaxNameCharacters) {
        throw LHAError::truncatedHeader();
    }
    const Bytes nameBytes = amigaLatin1Bytes(name);
    if (nameBytes.size() > kMaxNameBytes) {
        throw LHAError::truncatedHeader();
    }
    if (data.size() > kMaxMemberSize) {
        throw LHAError::memberTooLarge(path);
    }
    const char* method = "-lh0-";
    // Declared outside the block below because payload may view these bytes until they are
    // appended.
    Bytes compressed;
    ByteView payload = data;
    if (!options_.storeOnly && data.size() >= 33) {
        compressed = LH5Encoder::compress(data);
        // A tie stays stored: compression must save at least one byte.
        if (compressed.size() < data.size()) {
            method = "-lh5-";
            payload = compressed;
        }
    }
    // The fixed date wins over the caller's date, and the current time is the last resort.
    const Date date =
        options_.fixedDate.value_or(modificationDate.value_or(std::chrono::system_clock::now()));

    const size_t n = nameBytes.size();
    // 22 fixed bytes, the name, then a two-byte CRC. The size byte leaves out itself and the
    // checksum: a 5-byte name gives 29 bytes in all, header[0] = 27 and the CRC at offset 27.
    Bytes header(24 + n, 0);
    header[0] = static_cast<uint8_t>(22 + n);
    std::copy_n(method, 5, header.begin() + 2);
    writeLE32(header, static_cast<uint32_t>(payload.size()), 7);
    writeLE32(header, static_cast<uint32_t>(data.size()), 11);
    writeLE32(header, dosDateTime(date), 15);
    header[19] = 0x20;
    header[20] = 0;
    header[21] = static_cast<uint8_t>(n);
    std::copy(nameBytes.begin(), nameBytes.end(), header.begin() + 22);
    // Taken over the unpacked data, not the payload.
    writeLE16(header, lhaCRC16(data), 22 + n);
    uint8_t sum = 0;
    // Sums modulo 256 everything after the size and checksum bytes, so every field must be filled
    // in by now.
    for (size_t i = 2; i < header.size(); ++i) {
        sum = static_cast<uint8_t>(sum + header[i]);
    }
    header[1] = sum;
    archive_.reserve(archive_.size() + header.size() + payload.size());
    archive_.insert(archive_.end(), header.begin(), header.end());
    archive_.insert(archive_.end(), payload.begin(), payload.end());
}

Bytes LHAWriter::finish() const {
    Bytes out = archive_;
    out.push_back(0);
    return out;
}

Bytes LHAWriter::archive(const fs::path& directory, const Options& options,
                         std::vector<AmigaRename>* renamed) {
    std::error_code ec;
    const fs::path root = fs::canonical(directory, ec);
    std::vector<std::pair<std::string, fs::path>> files;
    if (!ec) {
        const std::string rootText = root.string();
        auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            std::error_code typeError;
            // Looks at the entry itself, so a symbolic link is skipped even when it points to a
            // regular file.
            const auto status = it->symlink_status(typeError);
            if (typeError || !fs::is_regular_file(status)) {
                continue;
            }
            std::error_code resolveError;
            const fs::path resolved = fs::canonical(it->path(), resolveError);
            if (resolveError) {
                continue;
            }
            const std::string text = resolved.string();
            // A bare prefix match is not enough: with root /a/b, the path /a/bc/x must fail, hence
            // the separator test. Root "/" already ends in its separator.
            if (text.compare(0, rootText.size(), rootText) != 0 ||
                (text.size() > rootText.size() && text[rootText.size()] != '/' && rootText != "/")) {
                continue;
            }
            std::string rel = text.substr(rootText.size());
            rel.erase(0, rel.find_first_not_of('/'));
            if (rel.empty()) {
                continue;
            }
            files.emplace_back(nfc(rel), resolved);
        }
    }
    // UTF-8 byte order is code point order.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> hostPaths;
    hostPaths.reserve(files.size());
    for (const auto& file : files)
        hostPaths.push_back(file.first);
    // Computed after sorting, because memberPaths[i] is paired with files[i] below.
    const std::vector<std::string> memberPaths = amigaPathsOf(hostPaths);
    if (renamed)
        for (auto& rename : amigaRenames(hostPaths, memberPaths))
            renamed->push_back(std::move(rename));
    LHAWriter writer(options);
    for (size_t i = 0; i < files.size(); ++i) {
        const fs::path& path = files[i].second;
        const Bytes data = readFileInput(path);
        std::optional<Date> date;
        std::error_code timeError;
        const auto mtime = fs::last_write_time(path, timeError);
        // Without a readable time the date stays empty and addFile picks its fallback.
        if (!timeError) {
            date = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
                std::chrono::file_clock::to_sys(mtime));
        }
        writer.addFile(memberPaths[i], data, date);
    }
    return writer.finish();
}

} // namespace DiskKit

#pragma once

#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "diskkit/device/ByteFields.hpp"

namespace DiskKit {

class LZWCompressError : public std::exception {
public:
    enum class Kind { notCompressData, corrupt, outputTooLarge };

    static LZWCompressError notCompressData() { return {Kind::notCompressData, ""}; }
    static LZWCompressError corrupt(std::string text) { return {Kind::corrupt, std::move(text)}; }
    // The output would pass the limit the caller set; nothing beyond it was kept.
    static LZWCompressError outputTooLarge(int64_t limit) {
        return {Kind::outputTooLarge,
                "decompressed data exceeds the limit of " + std::to_string(limit) + " bytes"};
    }

    Kind kind() const noexcept { return kind_; }
    const std::string& text() const noexcept { return text_; }
    const char* what() const noexcept override {
        return kind_ == Kind::notCompressData ? "not compress data" : text_.c_str();
    }
    bool operator==(const LZWCompressError& other) const {
        return kind_ == other.kind_ && text_ == other.text_;
    }

private:
    LZWCompressError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
    Kind kind_;
    std::string text_;
};

// Unix compress (.Z) decompression. A tiny input can stand for a huge output, so callers that
// take input from outside set `maxOutputBytes`: decoding stops with
// LZWCompressError::outputTooLarge as soon as the output would pass it.
class LZWCompress {
public:
    static Bytes magic() { return {0x1F, 0x9D}; }
    static bool isCompressData(ByteView data);
    static Bytes decompress(ByteView data, std::optional<int64_t> maxOutputBytes = std::nullopt);
    // Replaces NAME.Z (or NAME.z) by NAME: decoded piece by piece into a temporary file (memory
    // stays bounded whatever the output size) and renamed, the input removed only after that
    // succeeded. Returns the output path. `flush` false leaves making the output durable to the
    // system, for scratch folders that are thrown away after a crash anyway.
    static std::filesystem::path decompressFile(const std::filesystem::path& url,
                                                std::optional<int64_t> maxOutputBytes = std::nullopt,
                                                bool flush = true);
    // Decodes the file `input` into the file `output` the same way, leaving `input` in place.
    static void decompressFileTo(const std::filesystem::path& input, const std::filesystem::path& output,
                                 std::optional<int64_t> maxOutputBytes = std::nullopt, bool flush = true);
};

} // namespace DiskKit

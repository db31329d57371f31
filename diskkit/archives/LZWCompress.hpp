#pragma once

#include <exception>
#include <filesystem>
#include <string>

#include "diskkit/device/ByteFields.hpp"

namespace VadozIrezEve {

class LZWCompressError : public std::exception {
public:
    enum class Kind { notCompressData, corrupt };

    static LZWCompressError notCompressData() { return {Kind::notCompressData, ""}; }
    static LZWCompressError corrupt(std::string text) { return {Kind::corrupt, std::move(text)}; }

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

// Unix compress (.Z) decompression.
class LZWCompress {
public:
    static Bytes magic() { return {0x1F, 0x9D}; }
    static bool isCompressData(ByteView data);
    static Bytes decompress(ByteView data);
    // Replaces NAME.Z (or NAME.z) by NAME: written to a temporary file and renamed, the input
    // removed only after that succeeded. Returns the output path.
    static std::filesystem::path decompressFile(const std::filesystem::path& url);
};

} // namespace VadozIrezEve

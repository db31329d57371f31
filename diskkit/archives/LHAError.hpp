#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace DiskKit {

// The one error of the LHA reader and writer. The description is what users see.
class LHAError : public std::exception {
public:
    enum class Kind {
        truncatedData,
        unsupportedMethod,
        unsupportedHeaderLevel,
        crcMismatch,
        truncatedHeader,
        decompressOverflow,
        huffmanError,
        memberTooLarge,
        truncatedArchive,
    };

    static LHAError truncatedData(const std::string& path) {
        return {Kind::truncatedData, path, "LHA: truncated data for '" + path + "'"};
    }
    static LHAError unsupportedMethod(const std::string& method) {
        return {Kind::unsupportedMethod, method, "LHA: unsupported method '" + method + "'"};
    }
    static LHAError unsupportedHeaderLevel(uint8_t level) {
        return {Kind::unsupportedHeaderLevel, std::to_string(level),
                "LHA: unsupported header level " + std::to_string(level)};
    }
    static LHAError crcMismatch(const std::string& path) {
        return {Kind::crcMismatch, path, "LHA: CRC mismatch for '" + path + "'"};
    }
    static LHAError truncatedHeader() { return {Kind::truncatedHeader, "", "LHA: truncated header"}; }
    static LHAError decompressOverflow() {
        return {Kind::decompressOverflow, "", "LHA: decompressed output exceeded expected size"};
    }
    static LHAError huffmanError() { return {Kind::huffmanError, "", "LHA: Huffman decode error"}; }
    // Sizes are 32-bit fields; bigger files would be wrapped and come back corrupt.
    static LHAError memberTooLarge(const std::string& path) {
        return {Kind::memberTooLarge, path, "LHA: '" + path + "' is 4 GiB or larger and cannot be archived"};
    }

    // The archive ends before a member it has begun: inside its header or its packed data.
    // `where` says which ("the header of member 3", "the data of 'c/d.txt'"); `archive` names
    // the file when there is one.
    static LHAError truncatedArchive(const std::string& archive, const std::string& where) {
        return {Kind::truncatedArchive, archive,
                "LHA: the archive " + (archive.empty() ? std::string() : "'" + archive + "' ") +
                    "is truncated: it ends inside " + where};
    }

    Kind kind() const noexcept { return kind_; }
    // The path, method, level or archive the case carries; empty for the others.
    const std::string& detail() const noexcept { return detail_; }
    const std::string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    LHAError(Kind kind, std::string detail, std::string description)
        : kind_(kind), detail_(std::move(detail)), description_(std::move(description)) {}

    Kind kind_;
    std::string detail_;
    std::string description_;
};

} // namespace DiskKit

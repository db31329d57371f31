#pragma once

#include <exception>
#include <string>

namespace DiskKit {

// Errors of the ISO 9660 reader; the text is what was cut short, asked for or found wrong.
class ISO9660Error : public std::exception {
public:
    enum class Kind {
        truncated,              // a directory extent, record or file reaches past the image end
        pathNotFound,           // a path that is missing or names a file
        multiExtentUnsupported, // a record with the multi-extent flag
        notAnISO,               // no usable volume descriptor
        badRecord,              // a directory record that cannot be what it claims
        directoryCycle,         // a directory reached twice while walking the tree
    };

    static ISO9660Error truncated(std::string what) { return {Kind::truncated, std::move(what)}; }
    static ISO9660Error pathNotFound(std::string path) { return {Kind::pathNotFound, std::move(path)}; }
    static ISO9660Error multiExtentUnsupported(std::string name) {
        return {Kind::multiExtentUnsupported, std::move(name)};
    }
    static ISO9660Error notAnISO() { return {Kind::notAnISO, ""}; }
    static ISO9660Error badRecord(std::string what) { return {Kind::badRecord, std::move(what)}; }
    static ISO9660Error directoryCycle(std::string path) { return {Kind::directoryCycle, std::move(path)}; }

    Kind kind() const noexcept { return kind_; }
    const std::string& text() const noexcept { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }
    bool operator==(const ISO9660Error& other) const { return kind_ == other.kind_ && text_ == other.text_; }

private:
    ISO9660Error(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
    Kind kind_;
    std::string text_;
};

} // namespace DiskKit

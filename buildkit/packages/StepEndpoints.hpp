#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace BuildKit {

// One download of an install step that is not on Aminet: its address and, for files the build
// uses only in the exact form it was tested with, the pinned size and SHA-256.
struct StepEndpoint {
    std::string key;
    // Empty when no address is known; the step then needs a local copy or the user's entry.
    std::string address;
    std::optional<int64_t> size;
    // 64 lower-case hexadecimal digits.
    std::optional<std::string> sha256;
    // Where the address and pin were read (a release page, a maker's download page).
    std::string source;

    // An address a download can use: http(s) with a host, or a file: address naming a path.
    bool hasUsableAddress() const;
    bool hasPin() const { return size.has_value() && sha256.has_value(); }
    bool operator==(const StepEndpoint&) const = default;
};

// The one table of the install steps' download addresses and pins. The shipped table is the
// resource "StepEndpoints.tsv"; a user's "StepEndpoints.tsv" in "Assets/UserFiles" of the data
// folder (which updates never replace) is laid over it: each of its rows replaces the shipped row
// of the same key whole, so an address and its pin always come from one place. Values the product
// does not know stay empty; nothing is guessed.
//
// File format: UTF-8 text, one row per line, cells separated by tabs: key, address, size (bytes,
// decimal), SHA-256 (hexadecimal), source. Empty lines and lines beginning "#" are skipped, as is
// a header line whose first cell is "key". Missing trailing cells are empty. A size that is not a
// whole number, or a digest that is not 64 hexadecimal digits, reads as empty (the row then has
// no pin); hexadecimal digits are lower-cased. Keys are compared exactly.
//
// Used like Emu68Endpoints: `current()` from any thread, `override()` by tests, which point the
// addresses at a loopback server.
struct StepEndpoints {
    std::map<std::string, StepEndpoint> entries;

    // The row of a key; an empty row (no address, no pin) for a key the table does not hold.
    StepEndpoint endpoint(const std::string& key) const;
    // The text form; `parse(text(t)) == t` for every table parse gives.
    std::string text() const;

    static StepEndpoints parse(std::string_view text);
    // This table with the rows of `overlay` replacing those of the same key.
    StepEndpoints overlaidWith(const StepEndpoints& overlay) const;

    bool operator==(const StepEndpoints&) const = default;

    // The shipped table (or the one a test set), overlaid by the user's file when it exists and
    // can be read. Read afresh each time, so an edit of the user's file counts at the next build.
    // A table the disk fails to read throws std::system_error naming it (DiskKit::isDiskFault).
    static StepEndpoints current();
    // Replaces the shipped table until called again with nothing; the user's file still lies
    // over it.
    static void override(std::optional<StepEndpoints> table);
    // "<data folder>/Assets/UserFiles/StepEndpoints.tsv".
    static std::filesystem::path userFile();
};

} // namespace BuildKit

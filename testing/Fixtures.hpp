#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace OrvaneTesting {

// The shared fixtures folder (files other implementations made). Read in place, never written.
std::filesystem::path fixturesDir();

// Path of a fixture relative to the fixtures folder; throws naming the path when it is missing.
std::filesystem::path fixturePath(const std::string& relative);

// A writable sparse copy of a fixture at `to` (`cp --sparse=always`), for tests that change it.
std::filesystem::path scratchCopy(const std::string& relative, const std::filesystem::path& to);

// One row of manifest.tsv: fixture, container, path inside, type (file/dir/...), size, sha256, note.
struct ManifestRow {
    std::string fixture;
    std::string container;
    std::string path;
    std::string type;
    int64_t size = -1; // -1 when the manifest says "-"
    std::string sha256;
    std::string note;
};

std::vector<ManifestRow> manifestRows();
// Rows of one fixture, without its own "." row.
std::vector<ManifestRow> manifestEntries(const std::string& fixture);

} // namespace OrvaneTesting

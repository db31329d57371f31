/*
 * Finds the test fixtures below a folder fixed at build time, copies them for writing and reads
 * the manifest that lists their contents. A missing folder, file or manifest throws, so a test
 * stops with the reason.
 */
#include "testing/Fixtures.hpp"

#include "testing/PeerTool.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace OrvaneTesting {

std::filesystem::path fixturesDir() {
    std::filesystem::path dir = ORVANE_FIXTURES_DIR;
    if (!std::filesystem::is_directory(dir))
        throw std::runtime_error("fixtures folder missing: " + dir.string());
    return dir;
}

std::filesystem::path fixturePath(const std::string& relative) {
    auto p = fixturesDir() / relative;
    if (!std::filesystem::exists(p))
        throw std::runtime_error("fixture missing: " + p.string());
    return p;
}

std::filesystem::path scratchCopy(const std::string& relative, const std::filesystem::path& to) {
    // Long runs of zeros become holes, so a large, mostly empty image takes little room on disk.
    const auto r =
        runTool({"cp", "--sparse=always", fixturePath(relative).string(), to.string()}, "coreutils");
    if (r.exitCode != 0)
        throw std::runtime_error("cp failed: " + r.err);
    // The fixtures are read-only; their copies are for writing.
    std::filesystem::permissions(to, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    return to;
}

std::vector<ManifestRow> manifestRows() {
    auto path = fixturesDir() / "manifest.tsv";
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::vector<ManifestRow> rows;
    std::string line;
    bool header = true;
    while (std::getline(in, line)) {
        if (header) {
            header = false;
            continue;
        }
        if (line.empty())
            continue;
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, '\t'))
            f.push_back(cell);
        // Short lines are padded with empty cells, so f[0] to f[6] exist for every row; cells past
        // the seventh are dropped.
        f.resize(7);
        ManifestRow r{f[0], f[1], f[2], f[3], -1, f[5], f[6]};
        // A size of "-" or an empty cell leaves -1, which keeps an unstated size apart from 0.
        if (!f[4].empty() && f[4] != "-")
            r.size = std::stoll(f[4]);
        rows.push_back(std::move(r));
    }
    return rows;
}

std::vector<ManifestRow> manifestEntries(const std::string& fixture) {
    std::vector<ManifestRow> out;
    // The row with path "." is left out, so a fixture with no other row throws below, just as a
    // misspelled name does.
    for (auto& r : manifestRows())
        if (r.fixture == fixture && r.path != ".")
            out.push_back(r);
    if (out.empty())
        throw std::runtime_error("manifest has no entries for " + fixture);
    return out;
}

} // namespace OrvaneTesting

#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace BuildKit {

// The rows of the package-list table ("ListofPackagestoInstall.CSV") that install Aminet archives,
// read the same way by the build's package step and by the recipe converter.
namespace AminetRules {

// One table row for an archive: the cleaned cells of its columns, empty when missing.
struct InstallRow {
    std::string drive;         // drivetoinstall
    std::string loc;           // locationtoinstall
    std::string src;           // filestoinstall
    std::string newFilename;   // newfilename
    std::string copyRecursive; // copyrecursive
    std::string scriptTarget;  // scriptbeingmodified
    std::string scriptMode;    // modifyscript
    std::string scriptChanges; // scriptpathtochanges
    bool operator==(const InstallRow&) const = default;
};

// Only "a"-"z" and "0"-"9" of the text, in order (callers lower-case first).
std::string matchKey(std::string_view text);

// Lower-cased archive file name -> package name, so versions and builds share one package's rows.
const std::map<std::string, std::string>& archivePackageTable();
std::optional<std::string> packageName(std::string_view archive);

// The rows that belong to the archive (by download name, or by the package name the table gives
// it), in file order; only rows whose source begins "web" and that install files or edit a script.
// Never fails: a text without data lines gives none.
std::vector<InstallRow> installRows(std::string_view archive, std::string_view csv);

// Whether a row's drive names the system partition ("SYS", "SYSTEM", "DH0", "SDH0", "WORKBENCH").
bool isSystemDrive(std::string_view drive);

// Copies what the rows name from the extracted archive into a staging tree laid out like the
// system partition; answers the number of items staged. Sources and locations that could leave
// their folders ("..", absolute) are refused, and nothing is followed through a link.
int64_t stageRows(const std::vector<InstallRow>& rows, const std::filesystem::path& extracted,
                  const std::filesystem::path& stagingRoot);

} // namespace AminetRules

} // namespace BuildKit

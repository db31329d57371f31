#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "amigapkg/receipts/PackageReceipt.hpp"

namespace AmigaPkg {

// A receipt that cannot be stored as it is: an id that is not a safe file name (or not Latin-1), or
// a field holding the separator or a line break. Nothing has been written when it is thrown.
class ReceiptDBError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Where the receipt database lies on the system volume, relative to its root.
namespace ReceiptDBLayout {

inline constexpr std::string_view drawer = "Tools/Orvane";
inline constexpr std::string_view assignName = "BUNDRA";
inline constexpr std::string_view dbDir = "Tools/Orvane/db";
const std::string& installedPath();
// The ids of the receipts of the tools a build installed of itself, one a line.
const std::string& buildToolsPath();

// Throw ReceiptDBError naming the id when it is not a safe package id, or when its NFC form holds a
// character above U+00FF: names reach the volume as Latin-1, where such characters become "?" and
// two ids could share one file.
std::string filesPath(std::string_view id);
std::string editsPath(std::string_view id);
std::string assignsPath(std::string_view id);

} // namespace ReceiptDBLayout

// The text formats of the database: "|"-separated fields, LF line ends (CR LF read as one), a final
// LF. Writers return text and readers take text; callers move it to and from the volume. Writers
// throw ReceiptDBError rather than write a field that would read back as something else; readers
// never fail and skip lines that do not fit.
namespace ReceiptDB {

std::string installedLine(const PackageReceipt& receipt);
// Sorted by id (stable); one line per receipt.
std::string installedContent(const std::vector<PackageReceipt>& receipts);
// Records whose paths differ only in letter case are written once, the first kept. `receiptID`
// only names the receipt in errors.
std::string filesContent(const std::vector<PackageFileRecord>& records, std::string_view receiptID = "");
std::string editsLine(const PackageScriptEdit& edit, std::string_view receiptID = "");
std::string editsContent(const std::vector<PackageScriptEdit>& edits, std::string_view receiptID = "");
// An assign line may hold "|"; it may not hold a line break.
std::string assignsContent(const std::vector<std::string>& lines, std::string_view receiptID = "");
// Throws ReceiptDBError for an id that is not a safe package id.
std::string buildToolsContent(const std::vector<std::string>& ids);

// Lines with fewer than four fields, an empty id or an id that is not safe are skipped.
std::vector<PackageReceipt> parseInstalled(std::string_view text);
std::vector<PackageFileRecord> parseFiles(std::string_view text);
std::vector<PackageScriptEdit> parseEdits(std::string_view text);
std::vector<std::string> parseAssigns(std::string_view text);
// Lines that are not a safe package id are skipped.
std::vector<std::string> parseBuildTools(std::string_view text);

using SectionReader = std::function<std::optional<std::string>(const std::string& id)>;

// installed.txt plus each package's three files (nothing when absent or unreadable), each reader
// called once per receipt in file order; the receipts `buildTools` lists (letter case ignored) are
// marked as installed by the build.
std::vector<PackageReceipt> loadReceipts(std::string_view installed, const SectionReader& filesFor,
                                         const SectionReader& editsFor, const SectionReader& assignsFor,
                                         std::string_view buildTools = {});

} // namespace ReceiptDB

} // namespace AmigaPkg

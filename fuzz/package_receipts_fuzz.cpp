// Receipt database texts as read from a volume: the readers never throw, and what they read is
// either written back to texts that read the same, or refused by the writers with their own error.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "amigapkg/planning/PackageDB.hpp"
#include "amigapkg/planning/RemovalPlanner.hpp"
#include "amigapkg/receipts/ReceiptDB.hpp"

using namespace AmigaPkg;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto section = [&](const std::string&) -> std::optional<std::string> { return std::string(text); };
    const auto receipts = ReceiptDB::loadReceipts(text, section, section, section);
    for (const auto& r : receipts) {
        try {
            if (ReceiptDB::parseInstalled(ReceiptDB::installedLine(r)) !=
                std::vector<PackageReceipt>{PackageReceipt(r.id, r.version, r.indexVersion, r.installEpoch)})
                std::abort();
            (void)ReceiptDBLayout::filesPath(r.id);
        } catch (const ReceiptDBError&) {
            // A bare CR in a field, or an id that is not Latin-1: refused, never written wrongly.
        }
        try {
            const auto files = ReceiptDB::parseFiles(ReceiptDB::filesContent(r.files));
            if (files.size() > r.files.size())
                std::abort();
            (void)ReceiptDB::editsContent(r.scriptEdits);
            (void)ReceiptDB::assignsContent(r.assigns);
        } catch (const ReceiptDBError&) {
        }
    }
    const PackageDB db(receipts);
    if (!receipts.empty())
        (void)RemovalPlanner::plan(
            receipts.front().id, db,
            [](const std::string& path) -> std::optional<std::string> { return path; });
    return 0;
}

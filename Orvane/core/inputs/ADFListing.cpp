/*
 * Finds ADF files in a folder or on an ISO 9660 image and describes each as an item with base
 * name, locale code and MD5, sorted by name. scanItems and isoItems both build their items with
 * makeItem, so names and codes follow the same rules for either source; folder files are hashed by
 * a few threads, image entries one after another in pieces. A file that cannot be hashed is still
 * listed, just without a checksum. Two further functions count ADFs to suggest a subfolder in
 * place of the chosen folder.
 */
#include "Orvane/core/inputs/ADFListing.hpp"

#include <algorithm>
#include <atomic>
#include <map>

#include <openssl/evp.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "Orvane/core/inputs/BuildInputFiles.hpp"
#include "buildkit/inspect/FileDigest.hpp"
#include "diskkit/device/SideBySide.hpp"
#include "diskkit/iso9660/ISO9660Image.hpp"

namespace OrvaneCore::ADFEnumerator {

namespace fs = std::filesystem;

namespace {

// Image files are hashed in pieces of 1 MiB, so none has to be in memory whole.
constexpr int64_t digestChunk = 1'048'576;

// Keys must be lower case, as localeID looks up lower-cased letters. The table is needed where a
// language's first two letters are not its code: "german" would otherwise give GE, "spanish" SP.
const std::map<std::string, std::string> localeWords = {
    {"english", "EN"}, {"german", "DE"},  {"deutsch", "DE"}, {"french", "FR"},  {"italian", "IT"},
    {"dutch", "NL"},   {"british", "UK"}, {"danish", "DK"},  {"spanish", "ES"}, {"swedish", "SE"},
};

// Goes by Unicode category, so accented and non-Latin letters count too.
bool isLetter(UChar32 c) {
    return (U_GET_GC_MASK(c) & U_GC_L_MASK) != 0;
}
bool isNumeric(UChar32 c) {
    return (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0;
}

std::string utf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// A leading dot rules a name out, which drops hidden files and the "._" companions macOS writes
// beside real ones.
bool isADFName(const std::string& name) {
    return lowerExtension(name) == "adf" && name.rfind("._", 0) != 0 && name.rfind('.', 0) != 0;
}

// Cuts at the last dot only: "Workbench3.2.adf" gives "Workbench3.2".
std::string baseNameOf(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

ADFScanItem makeItem(fs::path url, const std::string& name, std::optional<std::string> md5) {
    ADFScanItem item;
    item.url = std::move(url);
    item.baseName = baseNameOf(name);
    item.baseLower = lowerCased(item.baseName);
    item.md5 = std::move(md5);
    // Must get the name without its extension: from "Locale.adf" the letters "adf" would be read
    // as the code AD.
    item.localeID = localeID(item.baseName);
    return item;
}

// MD5 of bytes handed over in pieces.
class MD5Stream {
public:
    MD5Stream() : ctx_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
        if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_md5(), nullptr) != 1)
            throw std::runtime_error("MD5 unavailable");
    }
    void add(DiskKit::ByteView bytes) { EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size()); }
    // Finishes the digest, so it is called once, after the last add.
    std::string hex() {
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(ctx_.get(), out, &length);
        static const char digits[] = "0123456789abcdef";
        std::string text;
        for (unsigned int i = 0; i < length; ++i) {
            // High half of the byte first: 0xA7 becomes "a7".
            text.push_back(digits[out[i] >> 4]);
            text.push_back(digits[out[i] & 15]);
        }
        return text;
    }

private:
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx_;
};

} // namespace

// Reduces a name to letters, numbers and dots, with underscores as dots: "Install_3.2 (Disk)"
// becomes "install.3.2disk". Both sides of a comparison must pass through here.
std::string matchKey(const std::string& name) {
    const icu::UnicodeString lower = icu::UnicodeString::fromUTF8(lowerCased(name));
    icu::UnicodeString key;
    for (int32_t i = 0; i < lower.length(); i = lower.moveIndex32(i, 1)) {
        UChar32 c = lower.char32At(i);
        if (c == '_')
            c = '.';
        if (c == '.' || isLetter(c) || isNumeric(c))
            key.append(c);
    }
    return utf8(key);
}

std::optional<std::string> localeID(const std::string& name) {
    const icu::UnicodeString lower = icu::UnicodeString::fromUTF8(lowerCased(name));
    if (!lower.startsWith(icu::UnicodeString(u"locale")))
        return std::nullopt;
    // Collects the runs of letters after "locale", whose six characters are skipped.
    // "Locale-German3.2" gives the run "german" and an empty one, and so DE.
    std::vector<icu::UnicodeString> runs(1);
    for (int32_t i = 6; i < lower.length(); i = lower.moveIndex32(i, 1)) {
        const UChar32 c = lower.char32At(i);
        if (isLetter(c))
            runs.back().append(c);
        else if (!runs.back().isEmpty())
            runs.emplace_back();
    }
    for (const auto& run : runs) {
        if (auto word = localeWords.find(utf8(run)); word != localeWords.end())
            return word->second;
        // An unknown word counts by its first two letters, so "Locale-NO" gives NO. A single
        // letter is passed over: "Locale-v47-fr" gives FR.
        if (run.countChar32() >= 2)
            return upperCased(utf8(run.tempSubString(0, run.moveIndex32(0, 2))));
    }
    return std::nullopt;
}

std::optional<std::string> md5Hex(const fs::path& path) {
    // Asked first, so that a FIFO or a device named like a disk is never opened.
    if (!isRegularFile(path))
        return std::nullopt;
    try {
        return BuildKit::md5Hex(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<std::optional<std::string>>
digestsOf(const std::vector<fs::path>& files,
          const std::function<std::optional<std::string>(const fs::path&)>& digest) {
    std::vector<std::optional<std::string>> digests(files.size());
    // A few at once: three bring a folder's scan down as far as eight did, and past that the
    // threads mostly wait on each other's locks, which put a tenth on a whole build's processor
    // time.
    constexpr size_t kHashers = 3;
    // Never more workers than files, and none for an empty list.
    const size_t workers = std::min(files.size(), kHashers);
    // The counter hands each index to one worker. The result vector has its full size beforehand
    // and workers write different elements, so no lock is needed, but digest must bear being
    // called from several threads at once.
    std::atomic<size_t> next{0};
    DiskKit::sideBySide(workers, [&](size_t) {
        for (size_t i = next++; i < files.size(); i = next++)
            digests[i] = digest(files[i]);
    });
    return digests;
}

std::vector<ADFScanItem> scanItems(const fs::path& folder) {
    std::vector<FolderEntry> disks;
    for (auto& entry : listFolder(folder, true))
        if (isADFName(entry.name))
            disks.push_back(std::move(entry));
    // Same order as disks, so that digests[i] belongs to disks[i] below.
    std::vector<fs::path> paths;
    for (const auto& disk : disks)
        paths.push_back(disk.path);
    auto digests = digestsOf(paths);
    std::vector<ADFScanItem> items;
    for (size_t i = 0; i < disks.size(); ++i)
        items.push_back(makeItem(disks[i].path, disks[i].name, std::move(digests[i])));
    sortByBaseName(items);
    return items;
}

int64_t adfCount(const fs::path& folder) {
    const auto entries = listFolder(folder, true);
    return std::count_if(entries.begin(), entries.end(),
                         [](const FolderEntry& e) { return isADFName(e.name); });
}

std::optional<SubfolderSuggestion> betterSubfolder(const fs::path& folder) {
    const int64_t own = adfCount(folder);
    std::optional<SubfolderSuggestion> best;
    for (const auto& entry : listFolder(folder, true)) {
        if (!entry.isDirectory)
            continue;
        const int64_t n = adfCount(entry.path);
        // The strict comparison keeps the first of equal counts. With 2 ADFs here and subfolders
        // of 5 and 5, the first is suggested; with 5 here, neither is.
        if ((!best && n > 0) || (best && n > best->count))
            best = SubfolderSuggestion{entry.path, own, n};
    }
    if (best && best->count > own)
        return best;
    return std::nullopt;
}

std::optional<fs::path> subfolderSuggestion(const fs::path& folder) {
    if (adfCount(folder) > 0)
        return std::nullopt;
    std::optional<fs::path> only;
    for (const auto& entry : listFolder(folder, true)) {
        if (!entry.isDirectory || adfCount(entry.path) == 0)
            continue;
        // A second subfolder with ADFs makes the choice ambiguous, so nothing is suggested.
        if (only)
            return std::nullopt;
        only = entry.path;
    }
    return only;
}

void sortByBaseName(std::vector<ADFScanItem>& items) {
    const LocalizedCaseInsensitive order;
    // Equal names, such as "Disk.adf" and "disk.ADF", keep the order they came in.
    std::stable_sort(items.begin(), items.end(), [&](const ADFScanItem& a, const ADFScanItem& b) {
        return order.less(a.baseName, b.baseName);
    });
}

std::optional<std::string> isoADFFolder(const fs::path& image) {
    // Look-ups on the image ignore case, so "ADF" also finds "adf" and "Adf".
    DiskKit::ISO9660Image iso(image);
    if (iso.directoryExists("ADF"))
        return std::string("ADF");
    return std::nullopt;
}

std::vector<ADFScanItem> isoItems(const fs::path& image, const std::string& folder) {
    DiskKit::ISO9660Image iso(image);
    auto entries = iso.list(folder);
    // Gives entries a fixed order by exact name, which the stable sort at the end keeps for names
    // equal but for case.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    std::vector<ADFScanItem> items;
    for (const auto& e : entries) {
        if (e.isDirectory || !isADFName(e.name))
            continue;
        std::optional<std::string> md5;
        try {
            MD5Stream digest;
            iso.readFileChunks(e, digestChunk, [&](DiskKit::ByteView piece) { digest.add(piece); });
            // Reached only when every piece was read, so a digest of half a file is never kept.
            md5 = digest.hex();
        } catch (const DiskKit::ISO9660Error&) {
            // An entry whose data lies past the image end has no digest, like an unreadable file.
        }
        // The path continues past the image file, as in "cd.iso/ADF/Disk.adf". It names the entry
        // but cannot be opened as a file.
        items.push_back(makeItem(image / folder / e.name, e.name, std::move(md5)));
    }
    sortByBaseName(items);
    return items;
}

} // namespace OrvaneCore::ADFEnumerator

// The package repository's signature file ("packages.json.sig") with the index it signs, as a
// sync downloads the pair and a build later loads what the sync stored (PackageRepoSync::sync,
// PackageCatalogLoader::loadIndex). The input's first byte chooses the signature: the input's own
// text (0), or the index's true signature (with the fixed key of RFC 8032's first test) with the
// input's text after it (1) or before it (2); its next two bytes give that text's length, the
// rest is the index. The sync never throws; it stores the pair exactly when it verifies, and then
// the loader reads the stored pair as that same signed index; a pair it refuses leaves nothing,
// and the true signature of an index that decodes, with only blank space around it, is taken.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "amigapkg/index/PackageIndex.hpp"
#include "amigapkg/signing/IndexSigning.hpp"
#include "buildkit/packages/PackageRepoSync.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace BuildKit;
namespace fs = std::filesystem;

namespace {

constexpr const char* privateKey = "nWGxne/9WmC6hEr0kuwsxERJxWl7MmkZcDusAxyuf2A=";
constexpr const char* publicKey = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";

bool decodes(const std::vector<uint8_t>& index) {
    try {
        (void)AmigaPkg::PackageIndex::decode(index);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    const uint8_t mode = data[0] % 3;
    const size_t textLength = std::min<size_t>(size_t(data[1]) << 8 | data[2], size - 3);
    const std::string text(reinterpret_cast<const char*>(data + 3), textLength);
    const std::vector<uint8_t> index(data + 3 + textLength, data + size);
    std::string signature = text;
    if (mode != 0) {
        const std::string valid = AmigaPkg::IndexSigning::signatureBase64(index, privateKey);
        signature = mode == 1 ? valid + text : text + valid;
    }

    const fs::path support = OrvaneFuzz::scratchTree("package-support") / "support";
    const std::string base = "https://packages.example.org/repo";
    const auto fetch = [&](const std::string& url) -> std::optional<std::vector<uint8_t>> {
        if (url == base + "/packages.json")
            return index;
        if (url == base + "/packages.json.sig")
            return std::vector<uint8_t>(signature.begin(), signature.end());
        std::abort(); // only the pair is asked for
    };
    const auto result = PackageRepoSync::sync(base, support, publicKey, fetch);
    const fs::path storedIndex = support / "packages.json";
    const fs::path storedSignature = support / "packages.json.sig";
    if (result.kind == PackageRepoSync::SyncResult::Case::failed) {
        if (fs::exists(storedIndex) || fs::exists(storedSignature))
            std::abort();
        // The true signature with nothing but blank space around it is the signature.
        if (mode != 0 && text.find_first_not_of(" \t\r\n\v\f") == std::string::npos && decodes(index))
            std::abort();
        return 0;
    }
    const auto loaded = PackageCatalogLoader::loadIndex(storedIndex, storedSignature, publicKey, {});
    if (!loaded.source.signedIndex || loaded.source.indexVersion != result.indexVersion)
        std::abort();
    return 0;
}

// Package index decoding: only JsonDecodeError may escape, and whatever decodes must survive its
// own encoding unchanged and resolve without trouble.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "amigapkg/index/PackageIndex.hpp"
#include "amigapkg/planning/DependencyResolver.hpp"
#include "amigapkg/versions/PackageVersionOrder.hpp"

using namespace AmigaPkg;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PackageIndex index;
    try {
        index = PackageIndex::decode(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const JsonDecodeError&) {
        return 0;
    }
    // This second decode is outside the try block, so a JsonDecodeError from the index's own
    // encoding escapes as a failure instead of passing for bad input.
    if (PackageIndex::decode(index.encoded()) != index)
        std::abort();
    std::vector<std::string> all;
    for (const auto& e : index.packages) {
        all.push_back(e.id);
        (void)PackageVersionOrder::compare(PackageVersionOrder::comparableVersion(e), e.version);
        if (e.install)
            (void)e.install->archiveBasename();
        if (e.recipe)
            (void)PackageRecipeCapability::required(*e.recipe);
    }
    // Asks for every id at once. The order may leave packages out but never exceed the index: with
    // three packages, a fourth entry in the result aborts.
    const auto resolution = DependencyResolver::resolve(all, index, "68030");
    if (resolution.ordered.size() > index.packages.size())
        std::abort();
    return 0;
}

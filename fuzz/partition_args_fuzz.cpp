// The partition argument list of the build settings, read back and planned: any text gives a
// layout or a layout error, never a crash, an overflow or another exception.

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "buildkit/nativecore/NativeBuildCore.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"

using namespace BuildKit;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // First 8 bytes: the slice size; the rest: arguments, one a line.
    if (size < 8)
        return 0;
    int64_t slice = 0;
    for (size_t i = 0; i < 8; ++i)
        slice = int64_t(uint64_t(slice) << 8 | data[i]);
    std::vector<std::string> arguments;
    std::string current;
    for (size_t i = 8; i < size; ++i) {
        if (data[i] == '\n') {
            arguments.push_back(current);
            current.clear();
        } else {
            current.push_back(char(data[i]));
        }
    }
    arguments.push_back(current);
    try {
        const auto planned = NativeBuildCore::planLayout(arguments, slice);
        int64_t total = 0;
        for (const auto& partition : planned) {
            if (partition.resolvedBytes <= 0 ||
                __builtin_add_overflow(total, partition.resolvedBytes, &total))
                __builtin_trap();
            (void)partition.dosTypeLabel();
        }
        (void)NativeBuildCore::exchangeArea(slice, int64_t(data[0]) << 40);
    } catch (const NativeBuildEngineError& error) {
        if (error.kind() != NativeBuildEngineError::Kind::layoutError)
            __builtin_trap();
    }
    return 0;
}

// A user's existing card as the software manager reads and mends it: what Emu68 it carries
// (Emu68Update::inspect: config.txt, the kernels, the Emu68 record, the backup tag and the mark
// of an update cut short), the state of its boot menu's Kickstart choice (BootMenuRepair::inspect)
// and its repair, which writes to the card. The card is the input's non-zero blocks on a sparse
// card in memory (fuzz/SparseCard.hpp), made afresh for each input. Only the kit's errors and
// the errors these readers name may come out, and a repair that succeeds leaves nothing for a
// second repair to put right.

#include <unistd.h>

#include <cstdlib>

#include "buildkit/bootmenu/BootMenuRepair.hpp"
#include "buildkit/emu68/Emu68Inspect.hpp"
#include "buildkit/emu68/Emu68UpdateError.hpp"
#include "fuzz/FuzzSupport.hpp"
#include "fuzz/SparseCard.hpp"

using namespace BuildKit;
namespace Card = OrvaneFuzz::SparseCard;

namespace {

template <typename Body> void expectCardErrorsOnly(Body&& body) {
    try {
        OrvaneFuzz::expectKitErrorsOnly(body);
    } catch (const Emu68UpdateError&) {
    } catch (const BootMenuRepairError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto device = OrvaneFuzz::memoryDevice(Card::cardBlocks * 512, [&](int memory) {
        Card::decode(data, size, [&](int64_t block, const uint8_t* bytes) {
            if (::pwrite(memory, bytes, 512, off_t(block * 512)) != 512)
                std::abort();
        });
    });
    expectCardErrorsOnly([&] {
        const Emu68Installation installed = Emu68Update::inspect(device);
        (void)Emu68Update::plan(installed, "v1.0.6", false);
    });
    expectCardErrorsOnly([&] {
        const BootMenuCardState state = BootMenuRepair::inspect(device);
        (void)state.allProblems();
    });
    bool repaired = false;
    expectCardErrorsOnly([&] {
        (void)BootMenuRepair::repair(device, OrvaneFuzz::scratchFolder(), [](const std::string&) {});
        repaired = true;
    });
    if (repaired) {
        expectCardErrorsOnly([&] {
            const BootMenuCardState after = BootMenuRepair::inspect(device);
            if (after.isRepairable()) {
                for (const auto& problem : after.problems())
                    std::fprintf(stderr, "left after a repair: %s\n", problem.c_str());
                std::abort();
            }
        });
    }
    return 0;
}

/*
 * Keeps one process-wide opener in a function-local static, created empty on first use, that
 * setter and getter share.
 */
#include "diskkit/volume/OpenAmigaVolume.hpp"

namespace VadozIrezEve {

namespace {
PFS3VolumeOpener& installedOpener() {
    static PFS3VolumeOpener opener;
    return opener;
}
} // namespace

void setPFS3VolumeOpener(PFS3VolumeOpener opener) {
    installedOpener() = std::move(opener);
}

const PFS3VolumeOpener& pfs3VolumeOpener() {
    return installedOpener();
}

} // namespace VadozIrezEve

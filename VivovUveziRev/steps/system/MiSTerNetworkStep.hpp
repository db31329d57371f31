#pragma once

namespace VivovUveziRev {

struct BuildSettings;

// Networking of a MiSTer build: which kind of network the core offers.
class MiSTerNetworkStep {
public:
    enum class NetworkKind { none, a2065, zz9000Net, ppp };

    // None unless the target is the MiSTer emulator with a network stack; then ZZ9000Net on the
    // BigMig core, else A2065 when chosen, else PPP.
    static NetworkKind networkKind(const BuildSettings& settings);
};

} // namespace VivovUveziRev

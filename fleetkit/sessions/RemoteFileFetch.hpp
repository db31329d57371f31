#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "fleetkit/agent/AmigaClient.hpp"

namespace FleetKit {

// Reads a remote file whose listing gave `size` bytes, handing its bytes in order to `sink`:
// up to 16 MiB with one whole-file request, larger files in ranges of at most 8 MiB, the last
// piece asked for as the file's final 32 KiB (of which only the missing bytes are kept).
// Every range reply must have the asked length ("short RANGE reply" otherwise: a short reply
// would silently give a wrong file), and a size that 32-bit ranges cannot reach (4 GiB and
// more) is refused before anything is asked. Progress from 0 to 1 after each request. Throws
// AmigaWireError; the caller drops what it was handed on failure. Blocking.
void fetchRemoteFile(const AmigaClient& client, const std::string& path, int64_t size,
                     const std::function<void(ByteView)>& sink,
                     const std::function<void(double)>& progress = {});

// The same, collected in memory.
Bytes fetchRemoteFile(const AmigaClient& client, const std::string& path, int64_t size,
                      const std::function<void(double)>& progress = {});

} // namespace FleetKit

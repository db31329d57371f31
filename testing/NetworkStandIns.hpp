#pragma once

// Stand-ins of the third-party archives the network and hardware driver steps read, in the
// layouts those steps expect, with synthetic contents: load-file stubs whose "$VER:" names the
// file and the build it stands for, made-up scripts and texts. Never the real programs.

#include <string>

#include "testing/StandInArchives.hpp"

namespace OrvaneTesting {

// One edition of the Roadshow stack, as its own archive holds it: "Roadshow/Workbench/" with C,
// Libs (bsdsocket.library, and the 68020 build in Libs/020), Devs/Networks (the PPP drivers, and
// their 68020 builds in 020), Devs/NetInterfaces, Locale, Storage and S (User-Startup,
// Network-Startup and a start script of its own, one in a subfolder). `tag` marks every file
// ("full", "update", "demo") so a test can tell which edition was installed.
FileMap roadshowEdition(const std::string& tag);
// The distribution the user downloads: "roadshow.lha", "roadshow-update.lha" and
// "roadshow-compact.lha" nested at its top, with a read-me.
FileMap roadshowDistribution();
// The bsdsocket.library stub of an edition in the 68000 or the 68020 build.
Bytes bsdsocketStub(const std::string& tag, bool cpu020);

// The prism2v2 Wi-Fi driver: WirelessManager stored in capitals in a subfolder, wpa_passphrase.
FileMap prism2v2Archive();

} // namespace OrvaneTesting

#pragma once

// Stand-ins of the third-party archives the network and hardware driver steps read, in the
// layouts those steps expect, with synthetic contents: load-file stubs whose "$VER:" names the
// file and the build it stands for, made-up scripts and texts. Never the real programs.

#include <string>
#include <vector>

#include "testing/MakeAdf.hpp"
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

// The MiSTer project's shared-folder archive: the filesystem in "L", the device and a MountList
// with the SHARE: entry (a Latin-1 comment, CR LF line ends, a keyword on the "SHARE:" line) in
// "DEVS".
FileMap misterShareArchive();
// The MountList text of that archive as the build writes it out: LF line ends, UTF-8 here.
std::string misterShareMountList();

// The files of the wheel floppy "WheelDriverAkiko.adf", stored in lower case: the three programs
// in "c", and an older WheelDriver in "storage" (whose path sorts after the one in "c").
std::vector<AdfFile> wheelFloppyFiles();

// The Vampire driver archive "SAGADriver.lha" as Aminet holds it, in a "SAGADriver" folder: the SD
// driver in both board releases (unless `plainSDDriverOnly`: one "sagasd.device"), fat95 in "L",
// the SD0 and SD1 mountlists with icons in "Devs/DOSDrivers" (SD1 only `withSD1`), the SD0
// default icon, the AHI driver and its audio mode, and the Apollo tools in "C" (all but those
// named in `withoutTools`).
FileMap sagaDriverArchive(bool plainSDDriverOnly = false, bool withSD1 = true,
                          const std::vector<std::string>& withoutTools = {});

// Aminet's A2065 driver archive: the driver as "A2065.Device" in a subfolder, and a read-me.
FileMap a2065Archive();

} // namespace OrvaneTesting

#pragma once

// Stand-ins of the hardware driver archives the classic driver steps read, in the layouts those
// steps expect, with synthetic contents (load-file stubs whose "$VER:" names the file, made-up
// icons and settings). Never the real drivers.

#include <string>
#include <vector>

#include "testing/StandInArchives.hpp"

namespace OrvaneTesting {

// The SAGA graphics files that Aminet's SAGADriver.lha adds to sagaDriverArchive(): the card
// driver stored in capitals, the "VampireGFX" monitor (with its icon when `monitorIcon`) and the
// Picasso96 settings files named (for example "Picasso96Settings.V4"), each holding its own name.
FileMap sagaGraphicsFiles(const std::vector<std::string>& settingsFiles, bool monitorIcon = true);

// The ZZ9000 installer archive: the card driver, settings, AHI driver and its audio mode (and a
// same-named file outside "AudioModes"), MHI library, network device and its Roadshow template
// (and a same-named file outside "NetInterfaces"), ZZTop with its icon unless `withoutToolIcon`.
FileMap zz9000Installer(bool withoutToolIcon = false);
// The VA2000 driver archive with the card driver under the given name ("VA2000.card",
// "mntgfx.card" or both, comma-separated), the settings files named, and va2000cx.
FileMap va2000Drivers(const std::string& cards, const std::vector<std::string>& settingsFiles);
// The RysWheel installer: "RysWheel" in a drawer with its read-me.
FileMap rysWheelInstaller();

// IBrowse as its archive holds it, below the top folder `top` ("IBrowse3.0"): the program, its
// icons in "Icons", true-colour "images" with an 8-bit set and animation frames beside them, the
// patch tool in "Tools", MUI classes with a read-me, the codecs, a hotlist of its own, installer
// leftovers at the top, the JavaScript library in a "javascript" folder (its 68020 build unless
// `without020`), the settings file when `withPrefs`, and a drawer icon beside the top folder.
FileMap ibrowseArchive(const std::string& top = "IBrowse3.0", bool withPrefs = false,
                       bool without020 = false);
// AmiSSL below "AmiSSL": the master library, two versioned libraries of the 68020-40 build (and
// one of the 68060 build), the certificates, the OpenSSL command and a drawer icon at the top.
FileMap amisslArchive();

} // namespace OrvaneTesting

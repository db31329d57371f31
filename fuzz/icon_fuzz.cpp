// Workbench icons (.info): metadata, classic planar and colour (IFF ICON) images, the disk-object
// walk, and the patchers that rewrite an icon file in place (run on a scratch copy).

#include "diskkit/formats/IconImageDecoder.hpp"
#include "diskkit/formats/IconMetadata.hpp"
#include "diskkit/formats/IconPatcher.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace DiskKit;
using OrvaneFuzz::expectKitErrorsOnly;

// Calls the in-memory readers on the raw input first, then runs the path-based calls in turn on
// one scratch file, so each patcher works on whatever the earlier ones left there.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ByteView input(data, size);
    (void)hasIconMagic(input);
    // Parsing and decoding run outside expectKitErrorsOnly, so even one of the kit's own
    // exceptions would escape here; a refused input has to come back empty.
    if (auto meta = IconMetadataParser::parse(input)) {
        if (meta->type)
            (void)displayName(*meta->type);
    }
    if (auto bitmap = IconImageDecoder::decode(input)) {
        if (bitmap->rgba.size() != size_t(bitmap->width * bitmap->height * 4))
            __builtin_trap();
    }
    (void)findColourIconForm(input, 0);
    (void)IconPatcher::walkDiskObject(input);
    (void)IconPatcher::borderlessFlagOffset(input);

    const std::string icon = OrvaneFuzz::scratchFile("icon.info", data, size).string();
    const std::string tools = (OrvaneFuzz::scratchFolder() / "tooltypes.txt").string();
    // Each call has its own wrapper, so a kit error from one does not skip those after it.
    expectKitErrorsOnly([&] { (void)IconPatcher::iconPosition(icon); });
    expectKitErrorsOnly([&] { (void)IconPatcher::infoType(icon); });
    expectKitErrorsOnly([&] { IconPatcher::exportToolTypes(icon, tools); });
    // Reads the text file the export above writes, so the export has to come first.
    expectKitErrorsOnly([&] { IconPatcher::importToolTypes(icon, tools); });
    expectKitErrorsOnly([&] { IconPatcher::setDefaultTool(icon, std::string("SYS:Utilities/MultiView")); });
    expectKitErrorsOnly([&] { (void)IconPatcher::patchBorderless(icon); });
    expectKitErrorsOnly([&] {
        IconPatcher::UpdateSpec spec;
        spec.type = 2;
        spec.currentX = 10;
        spec.drawerWidth = 300;
        (void)IconPatcher::update(icon, spec);
    });
    expectKitErrorsOnly([&] { IconPatcher::patchStack(icon, 8192); });
    expectKitErrorsOnly([&] { IconPatcher::patchTypeDrawer(icon); });
    return 0;
}

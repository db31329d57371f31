/*
 * Ties each hardware choice of a build to a fixed text and declares the look-ups that derive
 * further facts from it. For each enum here, an `EnumTable` specialisation pairs the enumerators
 * with their raw texts, and overloaded free functions take the enumerator and return names,
 * drivers or yes/no answers. Code elsewhere, such as `ImageNaming::baseName`, turns an enumerator
 * into its text with `rawString`. Enumerators can be renamed freely, but changing a raw text
 * changes what saved data has to match. A new enumerator needs a table row and a larger array
 * count as well.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "buildkit/model/RawEnum.hpp"

namespace BuildKit {

// The hardware a build targets. Each catalogue's raw value is the stable text that profiles, the
// user defaults and the build settings carry; display names are fixed English texts, the ones
// marked in the tables passed through `localized`.

enum class TargetPlatform { pistorm, classic, emulator };
// The automatic image name does not use these texts: `ImageNaming::baseName` writes "pistorm" and
// "classic" itself and takes the emulator's first word from `EmulatorProfile`, so an emulator
// build can start with "uae" although its platform is stored as "mister".
template <> struct EnumTable<TargetPlatform> {
    // The emulator platform is stored as "mister", never "emulator".
    static constexpr std::array<EnumCase<TargetPlatform>, 3> cases{{
        {TargetPlatform::pistorm, "pistorm"},
        {TargetPlatform::classic, "classic"},
        {TargetPlatform::emulator, "mister"},
    }};
};
std::string displayName(TargetPlatform platform);

// For emulator builds the raw text becomes the first word of the automatic image name.
// `ImageNaming::looksLikeAutomaticName` spells out the same three texts in its pattern, so a new
// profile has to be added there too or its images are not recognised.
enum class EmulatorProfile { mister, uae, amiberry };
template <> struct EnumTable<EmulatorProfile> {
    // "mister" is also the raw text of `TargetPlatform::emulator`. The text alone does not tell
    // which catalogue it belongs to; the enum type it is read as decides.
    static constexpr std::array<EnumCase<EmulatorProfile>, 3> cases{{
        {EmulatorProfile::mister, "mister"},
        {EmulatorProfile::uae, "uae"},
        {EmulatorProfile::amiberry, "amiberry"},
    }};
};
std::string displayName(EmulatorProfile profile);
bool isUAEFamily(EmulatorProfile profile);

// The enumerators carry the "mc" prefix because a C++ identifier cannot start with a digit; the
// stored text is the bare number.
enum class EmulatorCPU { mc68020, mc68030, mc68040, mc68060 };
template <> struct EnumTable<EmulatorCPU> {
    static constexpr std::array<EnumCase<EmulatorCPU>, 4> cases{{
        {EmulatorCPU::mc68020, "68020"},
        {EmulatorCPU::mc68030, "68030"},
        {EmulatorCPU::mc68040, "68040"},
        {EmulatorCPU::mc68060, "68060"},
    }};
};
std::string displayName(EmulatorCPU cpu);
std::string fpuModel(EmulatorCPU cpu);
std::optional<std::string> cpuLibrary(EmulatorCPU cpu);
// One of two overloads: this one takes the enumerator, the other, further down, a raw text that
// may be absent. A `ClassicAccelerator` value fits neither, since scoped enums do not convert
// implicitly, so it has to go in as its raw text.
bool is68040Plus(EmulatorCPU cpu);
bool needsFullEmulationKeys(EmulatorCPU cpu);

enum class MiSTerCore { minimig, bigmig };
template <> struct EnumTable<MiSTerCore> {
    static constexpr std::array<EnumCase<MiSTerCore>, 2> cases{{
        {MiSTerCore::minimig, "minimig"},
        {MiSTerCore::bigmig, "bigmig"},
    }};
};
std::string displayName(MiSTerCore core);

enum class MiSTerNetwork { a2065, ppp };
// The text is lower-case "a2065" here but "A2065" in the `ClassicNetworkCard` table. They are
// separate catalogues, and each keeps its own spelling.
template <> struct EnumTable<MiSTerNetwork> {
    static constexpr std::array<EnumCase<MiSTerNetwork>, 2> cases{{
        {MiSTerNetwork::a2065, "a2065"},
        {MiSTerNetwork::ppp, "ppp"},
    }};
};
std::string displayName(MiSTerNetwork network);
std::string interfaceName(MiSTerNetwork network);

enum class ClassicMachine { a500, a600, a1200, a2000, a3000, a4000, a4000t, cd32 };
// These texts are upper-case, yet the automatic image name shows them in lower case, because
// `baseName` passes the joined words through `sanitize`: "A1200" ends up as "a1200".
template <> struct EnumTable<ClassicMachine> {
    static constexpr std::array<EnumCase<ClassicMachine>, 8> cases{{
        {ClassicMachine::a500, "A500"},
        {ClassicMachine::a600, "A600"},
        {ClassicMachine::a1200, "A1200"},
        {ClassicMachine::a2000, "A2000"},
        {ClassicMachine::a3000, "A3000"},
        {ClassicMachine::a4000, "A4000"},
        {ClassicMachine::a4000t, "A4000T"},
        {ClassicMachine::cd32, "CD32"},
    }};
};
// This catalogue has raw texts but no `displayName` overload in this header. A machine's chipset
// is obtained through `chipset`, with the machine as the only input.
enum class ClassicChipset { ocs, ecs, aga };
template <> struct EnumTable<ClassicChipset> {
    static constexpr std::array<EnumCase<ClassicChipset>, 3> cases{{
        {ClassicChipset::ocs, "ocs"},
        {ClassicChipset::ecs, "ecs"},
        {ClassicChipset::aga, "aga"},
    }};
};
std::string displayName(ClassicMachine machine);
std::string modulesPrefix(ClassicMachine machine);
ClassicChipset chipset(ClassicMachine machine);

// Mixes plain processors with named accelerator cards, so the raw text is not always a processor
// number: `aca1232` is stored as "ACA1232". Code that needs the processor has to ask for it
// instead of reading the raw text.
enum class ClassicAccelerator {
    none,
    mc68030,
    mc68040,
    mc68060,
    mc68080,
    aca1221,
    aca1232,
    aca1233n,
    aca1234
};
template <> struct EnumTable<ClassicAccelerator> {
    static constexpr std::array<EnumCase<ClassicAccelerator>, 9> cases{{
        {ClassicAccelerator::none, "none"},
        {ClassicAccelerator::mc68030, "68030"},
        {ClassicAccelerator::mc68040, "68040"},
        {ClassicAccelerator::mc68060, "68060"},
        {ClassicAccelerator::mc68080, "68080"},
        {ClassicAccelerator::aca1221, "ACA1221"},
        {ClassicAccelerator::aca1232, "ACA1232"},
        {ClassicAccelerator::aca1233n, "ACA1233n"},
        {ClassicAccelerator::aca1234, "ACA1234"},
    }};
};
std::string displayName(ClassicAccelerator accelerator);
std::string cpuType(ClassicAccelerator accelerator);
std::optional<std::string> cpuLibrary(ClassicAccelerator accelerator);
bool isACACard(ClassicAccelerator accelerator);
bool supports68060ClassPackages(ClassicAccelerator accelerator);
// Tests on a raw-value text that may be absent (upper-cased before comparing).
bool is68060Class(const std::optional<std::string>& rawValue);
// As the text is upper-cased first, "ACA1233n" takes part in the comparison as "ACA1233N"; the
// texts it is compared with must be upper-case too.
bool is68040Plus(const std::optional<std::string>& rawValue);

// In the automatic image name, every value except `none` adds the same word "rtg"; the card model
// does not appear there.
enum class ClassicRTGCard {
    none,
    picassoII,
    picassoIIPlus,
    picassoIV,
    cybervision64,
    cybervision64_3d,
    retinaBLT,
    spectrum,
    piccolo,
    piccoloSD64,
    a2410,
    domino,
    merlin,
    uaegfx,
    va2000,
    pVision,
    vampireSAGA,
    zz9000
};
// Some texts are the beginning of others: "PicassoII" of "PicassoII+", "CyberVision64" of
// "CyberVision64/3D", "Piccolo" of "PiccoloSD64". Match whole texts, never prefixes. The "/" in
// "CyberVision64/3D" also means a raw text cannot serve unchanged as a file name.
template <> struct EnumTable<ClassicRTGCard> {
    static constexpr std::array<EnumCase<ClassicRTGCard>, 18> cases{{
        {ClassicRTGCard::none, "none"},
        {ClassicRTGCard::picassoII, "PicassoII"},
        {ClassicRTGCard::picassoIIPlus, "PicassoII+"},
        {ClassicRTGCard::picassoIV, "PicassoIV"},
        {ClassicRTGCard::cybervision64, "CyberVision64"},
        {ClassicRTGCard::cybervision64_3d, "CyberVision64/3D"},
        {ClassicRTGCard::retinaBLT, "RetinaBLT"},
        {ClassicRTGCard::spectrum, "Spectrum"},
        {ClassicRTGCard::piccolo, "Piccolo"},
        {ClassicRTGCard::piccoloSD64, "PiccoloSD64"},
        {ClassicRTGCard::a2410, "A2410"},
        {ClassicRTGCard::domino, "Domino"},
        {ClassicRTGCard::merlin, "Merlin"},
        {ClassicRTGCard::uaegfx, "UAEGFX"},
        {ClassicRTGCard::va2000, "VA2000"},
        {ClassicRTGCard::pVision, "PVision"},
        {ClassicRTGCard::vampireSAGA, "VampireSAGA"},
        {ClassicRTGCard::zz9000, "ZZ9000"},
    }};
};
std::string displayName(ClassicRTGCard card);
std::optional<std::string> cardDriverName(ClassicRTGCard card);
std::optional<std::string> monitorName(ClassicRTGCard card);
bool needsP96(ClassicRTGCard card);
bool requiresP96ICompArchive(ClassicRTGCard card);
std::string recommendedScreenModeID(ClassicRTGCard card);
int64_t recommendedWbColorDepth(ClassicRTGCard card);
// False only for the P-Vision card on a machine other than the A600 and the A1200.
bool supports(ClassicRTGCard card, ClassicMachine machine);

enum class ClassicNetworkCard {
    none,
    ariadne,
    ariadne2,
    a2065,
    hydra,
    xsurf,
    xsurf100,
    eb920,
    lanRover,
    pcmciaNE2000,
    pcmcia3Com,
    a314,
    zz9000Net,
    picowyfy,
    v2expeth,
    v4net
};
// Several texts differ from their enumerators in more than case, for instance `ariadne2` is
// "AriadneII" and `a314` is "A314-CP", so neither can be derived from the other. "X-Surf" is also
// a prefix of "X-Surf100".
template <> struct EnumTable<ClassicNetworkCard> {
    static constexpr std::array<EnumCase<ClassicNetworkCard>, 16> cases{{
        {ClassicNetworkCard::none, "none"},
        {ClassicNetworkCard::ariadne, "Ariadne"},
        {ClassicNetworkCard::ariadne2, "AriadneII"},
        {ClassicNetworkCard::a2065, "A2065"},
        {ClassicNetworkCard::hydra, "Hydra"},
        {ClassicNetworkCard::xsurf, "X-Surf"},
        {ClassicNetworkCard::xsurf100, "X-Surf100"},
        {ClassicNetworkCard::eb920, "EB920"},
        {ClassicNetworkCard::lanRover, "LanRover"},
        {ClassicNetworkCard::pcmciaNE2000, "PCMCIA-NE2000"},
        {ClassicNetworkCard::pcmcia3Com, "PCMCIA-3Com"},
        {ClassicNetworkCard::a314, "A314-CP"},
        {ClassicNetworkCard::zz9000Net, "ZZ9000Net"},
        {ClassicNetworkCard::picowyfy, "PicoWiFy"},
        {ClassicNetworkCard::v2expeth, "V2ExpEth"},
        {ClassicNetworkCard::v4net, "V4Net"},
    }};
};
std::string displayName(ClassicNetworkCard card);
std::optional<std::string> deviceName(ClassicNetworkCard card);
bool isA314(ClassicNetworkCard card);

enum class ClassicUSBCard { none, subway, highway, algor, freewayCP, custom };
template <> struct EnumTable<ClassicUSBCard> {
    static constexpr std::array<EnumCase<ClassicUSBCard>, 6> cases{{
        {ClassicUSBCard::none, "none"},
        {ClassicUSBCard::subway, "Subway"},
        {ClassicUSBCard::highway, "Highway"},
        {ClassicUSBCard::algor, "Algor"},
        {ClassicUSBCard::freewayCP, "FreeWay-CP"},
        {ClassicUSBCard::custom, "Custom"},
    }};
};
std::string displayName(ClassicUSBCard card);
// The result is optional, so callers have to handle the absence of a device before using the text.
std::optional<std::string> bundledDevice(ClassicUSBCard card);
bool requiresSuppliedDriver(ClassicUSBCard card);

enum class PiStormBoard { pistorm32lite, pistorm16, classic };
// "classic" is a board here and a platform in `TargetPlatform`; the shared text has no shared
// meaning.
template <> struct EnumTable<PiStormBoard> {
    static constexpr std::array<EnumCase<PiStormBoard>, 3> cases{{
        {PiStormBoard::pistorm32lite, "pistorm32lite"},
        {PiStormBoard::pistorm16, "pistorm16"},
        {PiStormBoard::classic, "classic"},
    }};
};
std::string displayName(PiStormBoard board);

} // namespace BuildKit

/*
 * Derives answers from a filled-in build record and writes that record out as text. The methods
 * store nothing, so each answer follows the fields as they stand at the call. Printing takes two
 * paths: optional values go through field(), which shows them in full, and secrets go through
 * masked(), so a newly added secret must take the second.
 */
#include "buildkit/model/BuildSettings.hpp"

#include <ostream>

#include "buildkit/model/CheckedMath.hpp"

namespace BuildKit {

std::string BuildSettings::writtenImagePath() const {
    return workingImagePath.value_or(imagePath);
}

// Without an exchange partition the total comes back unrounded. Otherwise the rest is cut down to
// a whole MiB: 1,000,000,000 bytes with an exchange of 100 MiB leave 895,142,400, which becomes
// 853 MiB or 894,435,328 bytes.
int64_t BuildSettings::rdbImageBytes() const {
    if (exchangeMiB <= 0)
        return totalBytes;
    // A plain int64_t product would overflow from 2^43 MiB upwards, which is undefined behaviour.
    const int64_t exchangeBytes = saturatingMul(exchangeMiB, 1'048'576);
    const int64_t left = saturatingSub(totalBytes, exchangeBytes);
    return left / 1'048'576 * 1'048'576;
}

// All three tests are needed, since misterCore holds a value whatever the target is.
bool BuildSettings::isBigMig() const {
    return targetPlatform == TargetPlatform::emulator && emulatorProfile == EmulatorProfile::mister &&
           misterCore == MiSTerCore::bigmig;
}

bool BuildSettings::isBigMigWithScreenMode() const {
    return isBigMig() && !screenModeIDHex.empty();
}

// An unset optional compares unequal to the literal, so neither field needs a check for presence
// first.
bool BuildSettings::isVampireTarget() const {
    return targetPlatform == TargetPlatform::classic &&
           (classicAccelerator == "68080" || classicRTGCard == "VampireSAGA");
}

// Looks at neither the platform nor the accelerator: any A2000 gives true, so the answer means
// something only once isVampireTarget() holds.
bool BuildSettings::isVampireV2Board() const {
    return classicNetworkCard == "V2ExpEth" || classicMachine == "A2000";
}

namespace {

// An empty secret stays distinguishable from a set one without showing its text or length.
const char* masked(const std::string& secret) {
    return secret.empty() ? "\"\"" : "<secret>";
}

// The quotes tell an absent value (none) from the text "none".
template <class T> void field(std::ostream& out, const char* name, const std::optional<T>& value) {
    out << name << "=";
    if (value)
        out << '"' << *value << '"';
    else
        out << "none";
    out << ", ";
}

} // namespace

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BuildSettings. Not every field is printed: two records that differ only in pfs3AioPath compare
// unequal yet print alike.
void PrintTo(const BuildSettings& s, std::ostream* out) {
    std::ostream& o = *out;
    o << "BuildSettings{";
    o << "targetPlatform=" << rawValue(s.targetPlatform) << ", ";
    o << "totalGB=" << s.totalGB << ", totalBytes=" << s.totalBytes << ", fatMiB=" << s.fatMiB
      << ", dh0MiB=" << s.dh0MiB << ", dh1MiB=" << s.dh1MiB << ", fsArg=" << s.fsArg << ", ";
    o << "partitionArgs=[";
    for (const std::string& a : s.partitionArgs)
        o << a << " ";
    o << "], ";
    field(o, "emulatorCPU", s.emulatorCPU);
    field(o, "classicMachine", s.classicMachine);
    field(o, "classicAccelerator", s.classicAccelerator);
    field(o, "classicRTGCard", s.classicRTGCard);
    field(o, "classicRTGCardDriver", s.classicRTGCardDriver);
    field(o, "classicNetworkCard", s.classicNetworkCard);
    field(o, "classicNetworkCardDevice", s.classicNetworkCardDevice);
    field(o, "classicUSBCard", s.classicUSBCard);
    field(o, "a314ClockportAddress", s.a314ClockportAddress);
    field(o, "a314Interrupt", s.a314Interrupt);
    o << "pistormBoard=" << s.pistormBoard << ", a314PiDriveAutoMount=" << s.a314PiDriveAutoMount
      << ", vampireSDAutoMount=" << s.vampireSDAutoMount << ", vampireApolloTools=" << s.vampireApolloTools
      << ", pistormUSBAtBoot=" << s.pistormUSBAtBoot << ", ";
    o << "rovikToken=" << masked(s.rovikToken) << ", diz2urToken=" << masked(s.diz2urToken)
      << ", wifiPassword=";
    // Three results are possible: none when unset, "" when set but empty, <secret> otherwise.
    o << (s.wifiPassword ? masked(*s.wifiPassword) : "none") << ", ";
    field(o, "wifiSSID", s.wifiSSID);
    o << "screen=" << s.screenWidth << "x" << s.screenHeight << "@" << s.screenFPS
      << (s.screenInterlace ? "i" : "p") << " id=" << s.screenModeIDHex << " depth=" << s.wbColorDepth << "/"
      << s.wbDepthHex << ", ";
    o << "networkStackValue=" << s.networkStackValue << ", ";
    field(o, "roadshowVariant", s.roadshowVariant);
    field(o, "roadshowArchivePath", s.roadshowArchivePath);
    field(o, "transferDirPath", s.transferDirPath);
    field(o, "transferPartitionName", s.transferPartitionName);
    field(o, "whdGamesPartitionName", s.whdGamesPartitionName);
    field(o, "adfDirPath", s.adfDirPath);
    field(o, "isoPath", s.isoPath);
    o << "localesCSV=" << s.localesCSV << ", packagesCSV=" << s.packagesCSV
      << ", exchangeMiB=" << s.exchangeMiB << ", imagePath=" << s.imagePath
      << ", workingImagePath=" << s.workingImagePath.value_or("-")
      << ", companionFiles=" << s.companionFiles.size() << ", kickstartPath=" << s.kickstartPath
      << ", blank=" << s.blankAmigaPartitions << ", bootMenu=" << (s.bootMenu ? "yes" : "no") << "}";
}

} // namespace BuildKit

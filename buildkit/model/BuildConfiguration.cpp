/*
 * Stores a whole build configuration as JSON and reads it back. BuildConfiguration::decode hands
 * each named member to the decode of its section, and encode calls the section encoders under the
 * same names, so a key must be spelt alike on both sides. Enums travel as raw strings, optional
 * file URLs go through one pair of helpers, and nested records bring their own decode and encode.
 * Two separate tasks stand beside this: carrying a few fields over from another configuration, and
 * deriving a first set of locales from the host's language and region.
 */
#include "buildkit/model/BuildConfiguration.hpp"

#include <map>

#include "buildkit/model/HostLocale.hpp"
#include "buildkit/model/PartitionNaming.hpp"

namespace BuildKit {

using BC = BuildConfiguration;

// ---- build ----

BC::Build BC::Build::decode(const JsonValue& v) {
    // The section decoders share this pattern: start from a default record, overwrite its fields
    // from the JSON and return it by value. A field that is not read keeps its default without any
    // notice, so a new field needs a line in decode and one in encode.
    Build b;
    b.mode = decodeEnum<BuildMode>(v.member("mode"));
    return b;
}

// The text written is the raw value from the enum's table. Renaming an enumerator in C++ is
// harmless to stored configurations as long as that string stays; changing the string is not.
Json BC::Build::encode() const {
    return Json{{"mode", rawString(mode)}};
}

// ---- hardware ----

BC::Hardware BC::Hardware::decode(const JsonValue& v) {
    // Reads the settings of all platforms whatever `targetPlatform` says. Values for a platform
    // that is not in use thus survive a save and load, and are back when the user switches to it
    // again.
    Hardware h;
    h.targetPlatform = decodeEnum<TargetPlatform>(v.member("targetPlatform"));
    h.emulatorProfile = decodeEnum<EmulatorProfile>(v.member("emulatorProfile"));
    h.emulatorCPU = decodeEnum<EmulatorCPU>(v.member("emulatorCPU"));
    h.emulatorEnableRTG = v.member("emulatorEnableRTG").boolean();
    h.misterSharedFolderEnabled = v.member("misterSharedFolderEnabled").boolean();
    h.misterMouseWheelEnabled = v.member("misterMouseWheelEnabled").boolean();
    h.misterCore = decodeEnum<MiSTerCore>(v.member("misterCore"));
    h.misterNetwork = decodeEnum<MiSTerNetwork>(v.member("misterNetwork"));
    h.misterEthernetAddress = v.member("misterEthernetAddress").string();
    h.misterEthernetNetmask = v.member("misterEthernetNetmask").string();
    h.misterEthernetGateway = v.member("misterEthernetGateway").string();
    h.misterEthernetNameserver = v.member("misterEthernetNameserver").string();
    h.classicMachine = decodeEnum<ClassicMachine>(v.member("classicMachine"));
    h.classicAccelerator = decodeEnum<ClassicAccelerator>(v.member("classicAccelerator"));
    // The transfer limit and the mask stay text here; whoever needs them as numbers has to parse
    // them.
    h.classicMaxTransfer = v.member("classicMaxTransfer").string();
    h.classicMask = v.member("classicMask").string();
    h.classicRTGCard = decodeEnum<ClassicRTGCard>(v.member("classicRTGCard"));
    h.classicNetworkCard = decodeEnum<ClassicNetworkCard>(v.member("classicNetworkCard"));
    h.classicUSBCard = decodeEnum<ClassicUSBCard>(v.member("classicUSBCard"));
    // The helper gets the whole object and the key, not the member, so looking the key up is its
    // own task.
    h.usbDriverArchiveURL = decodeOptionalFileURL(v, "usbDriverArchiveURL");
    h.pistormUSBEnabled = v.member("pistormUSBEnabled").boolean();
    h.pistormUSBAtBoot = v.member("pistormUSBAtBoot").boolean();
    h.pistormBoard = decodeEnum<PiStormBoard>(v.member("pistormBoard"));
    return h;
}

Json BC::Hardware::encode() const {
    Json out{{"targetPlatform", rawString(targetPlatform)},
             {"emulatorProfile", rawString(emulatorProfile)},
             {"emulatorCPU", rawString(emulatorCPU)},
             {"emulatorEnableRTG", emulatorEnableRTG},
             {"misterSharedFolderEnabled", misterSharedFolderEnabled},
             {"misterMouseWheelEnabled", misterMouseWheelEnabled},
             {"misterCore", rawString(misterCore)},
             {"misterNetwork", rawString(misterNetwork)},
             {"misterEthernetAddress", misterEthernetAddress},
             {"misterEthernetNetmask", misterEthernetNetmask},
             {"misterEthernetGateway", misterEthernetGateway},
             {"misterEthernetNameserver", misterEthernetNameserver},
             {"classicMachine", rawString(classicMachine)},
             {"classicAccelerator", rawString(classicAccelerator)},
             {"classicMaxTransfer", classicMaxTransfer},
             {"classicMask", classicMask},
             {"classicRTGCard", rawString(classicRTGCard)},
             {"classicNetworkCard", rawString(classicNetworkCard)},
             {"classicUSBCard", rawString(classicUSBCard)},
             {"pistormUSBEnabled", pistormUSBEnabled},
             {"pistormUSBAtBoot", pistormUSBAtBoot},
             {"pistormBoard", rawString(pistormBoard)}};
    // The optional URL stands outside the list above because it may have no value; the other
    // members are written each time.
    encodeOptionalFileURL(out, "usbDriverArchiveURL", usbDriverArchiveURL);
    return out;
}

// ---- media ----

BC::Media BC::Media::decode(const JsonValue& v) {
    // ownKickstart compares the text of `kickstartURL` with each partition's own path. Changing
    // how this path is stored or normalised can therefore change which partitions count as having
    // a Kickstart of their own.
    Media m;
    m.installMediaURL = decodeOptionalFileURL(v, "installMediaURL");
    m.kickstartURL = decodeOptionalFileURL(v, "kickstartURL");
    m.adfFolderOverrideURL = decodeOptionalFileURL(v, "adfFolderOverrideURL");
    // "auto" is stored as the choice itself; the release that detection finds is not written back
    // here.
    m.installMediaVersionChoice =
        decodeEnum<InstallMediaVersionChoice>(v.member("installMediaVersionChoice"));
    m.boingBag1URL = decodeOptionalFileURL(v, "boingBag1URL");
    m.boingBag2URL = decodeOptionalFileURL(v, "boingBag2URL");
    m.assetsRootURL = decodeOptionalFileURL(v, "assetsRootURL");
    m.useUserFiles = v.member("useUserFiles").boolean();
    return m;
}

// Only the version choice and the flag have a value in every configuration; the rest are optional
// files and go through the helper one by one.
Json BC::Media::encode() const {
    Json out{{"installMediaVersionChoice", rawString(installMediaVersionChoice)},
             {"useUserFiles", useUserFiles}};
    encodeOptionalFileURL(out, "installMediaURL", installMediaURL);
    encodeOptionalFileURL(out, "kickstartURL", kickstartURL);
    encodeOptionalFileURL(out, "adfFolderOverrideURL", adfFolderOverrideURL);
    encodeOptionalFileURL(out, "boingBag1URL", boingBag1URL);
    encodeOptionalFileURL(out, "boingBag2URL", boingBag2URL);
    encodeOptionalFileURL(out, "assetsRootURL", assetsRootURL);
    return out;
}

// ---- output ----

BC::Output BC::Output::decode(const JsonValue& v) {
    // The section's only field is optional, so no required member is read here. The explicit check
    // settles that the value is an object before the key is looked up.
    v.requireObject();
    Output o;
    o.builtImageURL = decodeOptionalFileURL(v, "builtImageURL");
    return o;
}

Json BC::Output::encode() const {
    // Starts as an explicit empty object, so that a configuration without a built image still
    // yields an object, as the check in decode demands.
    Json out = Json::object();
    encodeOptionalFileURL(out, "builtImageURL", builtImageURL);
    return out;
}

// ---- partitions ----

BC::Partitions BC::Partitions::decode(const JsonValue& v) {
    Partitions p;
    p.totalImageGB = v.member("totalImageGB").int64();
    p.sizeReductionMB = v.member("sizeReductionMB").int64();
    p.fatPartitionMiB = v.member("fatPartitionMiB").int64();
    // Drops whatever partitions a new record starts with; otherwise the stored ones would be added
    // behind them. The stored order is kept, and it matters: builtSystemPartition and
    // ownSystemTitle take the first match in the list.
    p.amigaPartitions.clear();
    for (const JsonValue& element : v.member("amigaPartitions").array())
        p.amigaPartitions.push_back(AmigaPartition::decode(element));
    // The dh0 and dh1 fields are read on their own, beside the partition list. Neither is derived
    // from the other here, so code that changes one must see to the other itself.
    p.dh0PartitionMiB = v.member("dh0PartitionMiB").int64();
    p.dh0FS = PartitionFSConfig::decode(v.member("dh0FS"));
    p.dh1FS = PartitionFSConfig::decode(v.member("dh1FS"));
    p.dh1PartitionMiB = v.member("dh1PartitionMiB").int64();
    p.dh1UsesRemainingSpace = v.member("dh1UsesRemainingSpace").boolean();
    return p;
}

Json BC::Partitions::encode() const {
    // Starts as an explicit array, so that a layout without partitions is written as an empty
    // list, which decode can read as an array again.
    Json list = Json::array();
    for (const AmigaPartition& p : amigaPartitions)
        list.push_back(p.encode());
    return Json{{"totalImageGB", totalImageGB},
                {"sizeReductionMB", sizeReductionMB},
                {"fatPartitionMiB", fatPartitionMiB},
                {"amigaPartitions", std::move(list)},
                {"dh0PartitionMiB", dh0PartitionMiB},
                {"dh0FS", dh0FS.encode()},
                {"dh1FS", dh1FS.encode()},
                {"dh1PartitionMiB", dh1PartitionMiB},
                {"dh1UsesRemainingSpace", dh1UsesRemainingSpace}};
}

// ---- screen ----

BC::Screen BC::Screen::decode(const JsonValue& v) {
    // The mode ID and the custom width, height and rate are both read whatever
    // `useCustomScreenMode` says, so switching between them loses neither.
    Screen s;
    s.selectedScreenModeID = v.member("selectedScreenModeID").string();
    s.useCustomScreenMode = v.member("useCustomScreenMode").boolean();
    s.hasExplicitScreenModeSelection = v.member("hasExplicitScreenModeSelection").boolean();
    s.customScreenWidth = v.member("customScreenWidth").int64();
    s.customScreenHeight = v.member("customScreenHeight").int64();
    s.customScreenFramerate = v.member("customScreenFramerate").int64();
    s.customScreenInterlace = v.member("customScreenInterlace").boolean();
    s.wbColorDepth = v.member("wbColorDepth").int64();
    s.backdropEnabled = v.member("backdropEnabled").boolean();
    s.unicamSettings = UnicamSettings::decode(v.member("unicamSettings"));
    return s;
}

// The flags do not gate the members they relate to: custom sizes are written even while a listed
// mode is in use.
Json BC::Screen::encode() const {
    return Json{{"selectedScreenModeID", selectedScreenModeID},
                {"useCustomScreenMode", useCustomScreenMode},
                {"hasExplicitScreenModeSelection", hasExplicitScreenModeSelection},
                {"customScreenWidth", customScreenWidth},
                {"customScreenHeight", customScreenHeight},
                {"customScreenFramerate", customScreenFramerate},
                {"customScreenInterlace", customScreenInterlace},
                {"wbColorDepth", wbColorDepth},
                {"backdropEnabled", backdropEnabled},
                {"unicamSettings", unicamSettings.encode()}};
}

// ---- network ----

BC::Network BC::Network::decode(const JsonValue& v) {
    // `roadshowFullURL` has an effect beyond this section: while it is unset, availableAdjustments
    // leaves out `roadshowFull` for each imported system.
    Network n;
    n.networkStack = decodeEnum<NetworkStack>(v.member("networkStack"));
    n.wifiConfig = WiFiConfig::decode(v.member("wifiConfig"));
    n.roadshowFullURL = decodeOptionalFileURL(v, "roadshowFullURL");
    n.roadshowDemoURL = decodeOptionalFileURL(v, "roadshowDemoURL");
    return n;
}

// The stack and the Wi-Fi record are written in every case, so the Wi-Fi settings remain stored
// under whichever stack is selected.
Json BC::Network::encode() const {
    Json out{{"networkStack", rawString(networkStack)}, {"wifiConfig", wifiConfig.encode()}};
    encodeOptionalFileURL(out, "roadshowFullURL", roadshowFullURL);
    encodeOptionalFileURL(out, "roadshowDemoURL", roadshowDemoURL);
    return out;
}

// ---- packages ----

BC::Packages BC::Packages::decode(const JsonValue& v) {
    // The selected and the dock-excluded IDs are two independent sets. Nothing here checks that an
    // excluded ID is also selected, so an exclusion can outlive the selection it was made for.
    Packages p;
    p.selectedPackageIDs = decodeStringSet(v.member("selectedPackageIDs"));
    p.dockExcludedPackageIDs = decodeStringSet(v.member("dockExcludedPackageIDs"));
    p.exposeAminetPackagesInSysRoot = v.member("exposeAminetPackagesInSysRoot").boolean();
    p.ibrowseKeyFileURL = decodeOptionalFileURL(v, "ibrowseKeyFileURL");
    p.govdKeyFileURL = decodeOptionalFileURL(v, "govdKeyFileURL");
    p.imp3RegCode = v.member("imp3RegCode").string();
    p.imp3RegFileURL = decodeOptionalFileURL(v, "imp3RegFileURL");
    p.whdloadKickstartsURL = decodeOptionalFileURL(v, "whdloadKickstartsURL");
    p.p96IcompArchiveURL = decodeOptionalFileURL(v, "p96IcompArchiveURL");
    return p;
}

// The registration code is a plain string and is written even when empty, while the registration
// file is optional. Both can be present at once; this section does not choose between them.
Json BC::Packages::encode() const {
    Json out{{"selectedPackageIDs", encodeStringSet(selectedPackageIDs)},
             {"dockExcludedPackageIDs", encodeStringSet(dockExcludedPackageIDs)},
             {"exposeAminetPackagesInSysRoot", exposeAminetPackagesInSysRoot},
             {"imp3RegCode", imp3RegCode}};
    encodeOptionalFileURL(out, "ibrowseKeyFileURL", ibrowseKeyFileURL);
    encodeOptionalFileURL(out, "govdKeyFileURL", govdKeyFileURL);
    encodeOptionalFileURL(out, "imp3RegFileURL", imp3RegFileURL);
    encodeOptionalFileURL(out, "whdloadKickstartsURL", whdloadKickstartsURL);
    encodeOptionalFileURL(out, "p96IcompArchiveURL", p96IcompArchiveURL);
    return out;
}

// ---- system ----

BC::System BC::System::decode(const JsonValue& v) {
    // The locales are taken as stored. Decoding does not call autoSeededLocales, so a
    // configuration opened on a computer with another language keeps its selection.
    System s;
    s.selectedLocales = decodeStringSet(v.member("selectedLocales"));
    s.hasFloppy = v.member("hasFloppy").boolean();
    s.iconSet = decodeEnum<IconSet>(v.member("iconSet"));
    return s;
}

Json BC::System::encode() const {
    return Json{{"selectedLocales", encodeStringSet(selectedLocales)},
                {"hasFloppy", hasFloppy},
                {"iconSet", rawString(iconSet)}};
}

// ---- emu68 ----

BC::Emu68 BC::Emu68::decode(const JsonValue& v) {
    // The mode is read by its raw value, "auto", not by the C++ name `auto_`, which has its
    // underscore only because the word is reserved.
    Emu68 e;
    e.emu68BootMode = decodeEnum<Emu68BootMode>(v.member("emu68BootMode"));
    e.emu68BootURLOverride = v.member("emu68BootURLOverride").string();
    e.emu68UsePrereleases = v.member("emu68UsePrereleases").boolean();
    e.rgb2rtgArchiveURL = decodeOptionalFileURL(v, "rgb2rtgArchiveURL");
    return e;
}

// The override is a plain string, where an empty value is written like any other; the archive is
// an optional file and goes through the helper.
Json BC::Emu68::encode() const {
    Json out{{"emu68BootMode", rawString(emu68BootMode)},
             {"emu68BootURLOverride", emu68BootURLOverride},
             {"emu68UsePrereleases", emu68UsePrereleases}};
    encodeOptionalFileURL(out, "rgb2rtgArchiveURL", rgb2rtgArchiveURL);
    return out;
}

// ---- transfer ----

std::string BC::Transfer::defaultTransferTargetPartitionName() {
    // Asks for the PiStorm name at index 0 whatever platform a configuration targets, since a
    // static function has no configuration to look at. The settings store is read on each call, so
    // the result follows the user's naming settings.
    return PartitionNamingDefaults::deviceName(TargetPlatform::pistorm, 0, *standardSettingsStore());
}

BC::Transfer BC::Transfer::decode(const JsonValue& v) {
    // Targets are stored as partition names, not ids, and are not checked against the layout here.
    // Renaming a partition therefore has to update these two names as well.
    Transfer t;
    t.transferFolderURL = decodeOptionalFileURL(v, "transferFolderURL");
    t.transferTargetPartitionName = v.member("transferTargetPartitionName").string();
    t.whdGamesFolderURL = decodeOptionalFileURL(v, "whdGamesFolderURL");
    t.whdGamesTargetPartitionName = v.member("whdGamesTargetPartitionName").string();
    t.whdGamesDrawerName = v.member("whdGamesDrawerName").string();
    return t;
}

// Both target names are written even when no folder is set, so the choice is still there when the
// user picks a folder later.
Json BC::Transfer::encode() const {
    Json out{{"transferTargetPartitionName", transferTargetPartitionName},
             {"whdGamesTargetPartitionName", whdGamesTargetPartitionName},
             {"whdGamesDrawerName", whdGamesDrawerName}};
    encodeOptionalFileURL(out, "transferFolderURL", transferFolderURL);
    encodeOptionalFileURL(out, "whdGamesFolderURL", whdGamesFolderURL);
    return out;
}

// ---- options ----

BC::Options BC::Options::decode(const JsonValue& v) {
    // The options are independent values: no switch keeps another field from being read. The size
    // of the exchange partition, for example, is read even while the partition is switched off,
    // and so is ready when it is switched on again.
    Options o;
    o.a314ConfigEnabled = v.member("a314ConfigEnabled").boolean();
    // The clockport address and the interrupt are kept as text, just as entered, and are not
    // parsed here.
    o.a314ClockportAddress = v.member("a314ClockportAddress").string();
    o.a314Interrupt = v.member("a314Interrupt").string();
    o.a314PiDriveAutoMount = v.member("a314PiDriveAutoMount").boolean();
    o.mountEmu68BootDrive = v.member("mountEmu68BootDrive").boolean();
    o.vampireSDAutoMount = v.member("vampireSDAutoMount").boolean();
    o.vampireApolloTools = v.member("vampireApolloTools").boolean();
    o.imp3CommunityTools = v.member("imp3CommunityTools").boolean();
    o.installBundra = v.member("installBundra").boolean();
    o.bootManagerEnabled = v.member("bootManagerEnabled").boolean();
    o.bootMenuRTG = v.member("bootMenuRTG").boolean();
    o.bootMenuRescue = v.member("bootMenuRescue").boolean();
    o.exchangePartitionEnabled = v.member("exchangePartitionEnabled").boolean();
    o.exchangePartitionMiB = v.member("exchangePartitionMiB").int64();
    o.pfs3HandlerPath = v.member("pfs3HandlerPath").string();
    o.bundraIntegrated = v.member("bundraIntegrated").boolean();
    o.networkAtBoot = v.member("networkAtBoot").boolean();
    o.syncClock = v.member("syncClock").boolean();
    o.ntpServer = v.member("ntpServer").string();
    o.rovikAutostart = v.member("rovikAutostart").boolean();
    o.rovikToken = v.member("rovikToken").string();
    o.rovikPort = v.member("rovikPort").int64();
    o.diz2urHost = v.member("diz2urHost").string();
    o.diz2urToken = v.member("diz2urToken").string();
    o.diz2urPort = v.member("diz2urPort").int64();
    o.diz2urLabel = v.member("diz2urLabel").string();
    o.iconPass2Mode = v.member("iconPass2Mode").string();
    return o;
}

// Has one entry for each field that decode reads, under the same key. If a key differs between the
// two, the value written is not the one looked for on the next load.
Json BC::Options::encode() const {
    return Json{{"a314ConfigEnabled", a314ConfigEnabled},
                {"a314ClockportAddress", a314ClockportAddress},
                {"a314Interrupt", a314Interrupt},
                {"a314PiDriveAutoMount", a314PiDriveAutoMount},
                {"mountEmu68BootDrive", mountEmu68BootDrive},
                {"vampireSDAutoMount", vampireSDAutoMount},
                {"vampireApolloTools", vampireApolloTools},
                {"imp3CommunityTools", imp3CommunityTools},
                {"installBundra", installBundra},
                {"bootManagerEnabled", bootManagerEnabled},
                {"bootMenuRTG", bootMenuRTG},
                {"bootMenuRescue", bootMenuRescue},
                {"exchangePartitionEnabled", exchangePartitionEnabled},
                {"exchangePartitionMiB", exchangePartitionMiB},
                {"pfs3HandlerPath", pfs3HandlerPath},
                {"bundraIntegrated", bundraIntegrated},
                {"networkAtBoot", networkAtBoot},
                {"syncClock", syncClock},
                {"ntpServer", ntpServer},
                {"rovikAutostart", rovikAutostart},
                {"rovikToken", rovikToken},
                {"rovikPort", rovikPort},
                {"diz2urHost", diz2urHost},
                {"diz2urToken", diz2urToken},
                {"diz2urPort", diz2urPort},
                {"diz2urLabel", diz2urLabel},
                {"iconPass2Mode", iconPass2Mode}};
}

// ---- the record ----

BuildConfiguration BuildConfiguration::decode(const JsonValue& v) {
    // Fills a local record and returns it only when all sections have been read. If a section
    // throws, the caller gets no half-filled configuration.
    BuildConfiguration c;
    c.build = Build::decode(v.member("build"));
    c.hardware = Hardware::decode(v.member("hardware"));
    c.media = Media::decode(v.member("media"));
    c.output = Output::decode(v.member("output"));
    c.partitions = Partitions::decode(v.member("partitions"));
    c.screen = Screen::decode(v.member("screen"));
    c.network = Network::decode(v.member("network"));
    c.packages = Packages::decode(v.member("packages"));
    c.system = System::decode(v.member("system"));
    c.emu68 = Emu68::decode(v.member("emu68"));
    c.transfer = Transfer::decode(v.member("transfer"));
    c.options = Options::decode(v.member("options"));
    return c;
}

// Writes the same twelve keys that decode reads. Results worked out from these fields, such as the
// boot menu plan or the required image size, are not stored; they are computed anew from the
// decoded configuration.
Json BuildConfiguration::encode() const {
    return Json{
        {"build", build.encode()},     {"hardware", hardware.encode()},     {"media", media.encode()},
        {"output", output.encode()},   {"partitions", partitions.encode()}, {"screen", screen.encode()},
        {"network", network.encode()}, {"packages", packages.encode()},     {"system", system.encode()},
        {"emu68", emu68.encode()},     {"transfer", transfer.encode()},     {"options", options.encode()}};
}

// Overwrites these four fields even where `from` holds an empty value, and leaves the rest alone.
// Call it after this configuration has been loaded or assigned as a whole, since a later
// assignment would replace the fields again.
void BuildConfiguration::copyLocalOnlyFields(const BuildConfiguration& from) {
    network.wifiConfig.password = from.network.wifiConfig.password;
    options.rovikToken = from.options.rovikToken;
    options.diz2urToken = from.options.diz2urToken;
    // Media::decode also fills this flag, so the value from `from` replaces the one that was read.
    media.useUserFiles = from.media.useUserFiles;
}

// The result holds "EN" plus at most two more codes, one from the language and one from the
// region. With "de-AT" and region "CH" the language gives "DE" and the region has no entry, so the
// set is EN and DE.
std::set<std::string> BuildConfiguration::autoSeededLocales() {
    // The values are country-style codes, not language codes: "da" gives "DK" and "sv" gives "SE".
    // "en-GB" is the only full tag; "en" and "en-US" add nothing to "EN".
    static const std::map<std::string, std::string> languages{{"de", "DE"}, {"fr", "FR"},    {"it", "IT"},
                                                              {"nl", "NL"}, {"en-GB", "UK"}, {"da", "DK"},
                                                              {"es", "ES"}, {"sv", "SE"}};
    // Knows more countries than the table above, so Polish, for example, is added through the
    // region "PL" but not through the language "pl". "GB" becomes "UK", the same code that "en-GB"
    // gives.
    static const std::map<std::string, std::string> regions{
        {"DE", "DE"}, {"FR", "FR"}, {"IT", "IT"}, {"NL", "NL"}, {"DK", "DK"}, {"ES", "ES"},
        {"SE", "SE"}, {"NO", "NO"}, {"PL", "PL"}, {"PT", "PT"}, {"CZ", "CZ"}, {"RU", "RU"},
        {"FI", "FI"}, {"GR", "GR"}, {"TR", "TR"}, {"RS", "RS"}, {"GB", "UK"}};
    std::set<std::string> locales{"EN"};
    const HostLocale host = currentHostLocale();
    // Only the first preferred language counts. The check is needed because front() on an empty
    // vector is undefined.
    if (!host.preferredLanguages.empty()) {
        const std::string& tag = host.preferredLanguages.front();
        auto it = languages.find(tag);
        // The full tag is tried first, since cutting "en-GB" to "en" would lose its entry.
        // Otherwise the part before the hyphen decides: "fr-CA" is looked up as "fr". Without a
        // hyphen, substr returns the whole tag and the second lookup simply misses again.
        if (it == languages.end())
            it = languages.find(tag.substr(0, tag.find('-')));
        if (it != languages.end())
            locales.insert(it->second);
    }
    if (host.region) {
        // Works on a copy, as the host data is const. Only ASCII letters are raised, so the result
        // does not depend on the C locale: "gb" becomes "GB" and matches.
        std::string region = *host.region;
        for (char& c : region)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        if (const auto it = regions.find(region); it != regions.end())
            locales.insert(it->second);
    }
    // Being a set, it holds a code once even when both sources give it: "en-GB" with region "GB"
    // yields just EN and UK.
    return locales;
}

} // namespace BuildKit

/*
 * Checks the planning of a system build on file names alone: the order in which disks are
 * unpacked, the version read from their names and the line that reports it. adfs makes paths that
 * need no files behind them, and names turns results back into text to compare. The plan's highest
 * version goes into workbenchVersionLine, which raises the base disk's version when that is lower.
 * The last test fixes the name order that sorting and filtering share.
 */
#include <gtest/gtest.h>

#include "buildkit/nativecore/OSInstallStaging.hpp"

using namespace BuildKit;
using namespace BuildKit::OSInstallStaging;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> names(const std::vector<fs::path>& urls) {
    std::vector<std::string> out;
    for (const auto& url : urls)
        out.push_back(url.filename().string());
    return out;
}

std::vector<fs::path> adfs(const std::vector<std::string>& fileNames) {
    std::vector<fs::path> out;
    for (const auto& name : fileNames)
        out.push_back(fs::path("/media/adfs") / name);
    return out;
}

} // namespace

TEST(OSStagingPlan, ExtractionOrderPerTargetAndTheHighestVersion) {
    ExtractionPlan plan;
    plan.base = adfs({"Workbench3.2.adf"});
    // Update is listed before Install here, and the expected order has Install first: the disks of
    // a group are sorted by name, whatever order they were given in.
    plan.patch = adfs({"Update3.2.2.adf", "Install3.2.adf"});
    plan.locale = adfs({"Locale-German3.2.adf"});
    plan.selectedIconSet = adfs({"GlowIcons3.2.adf"});
    EXPECT_EQ(names(plan.extractionOrder()),
              (std::vector<std::string>{"Workbench3.2.adf", "Install3.2.adf", "Update3.2.2.adf",
                                        "Locale-German3.2.adf", "GlowIcons3.2.adf"}));
    EXPECT_EQ(plan.highestVersion(), (Version{3, 2, 2}));
    EXPECT_EQ(plan.latestVersionADF()->filename(), "Update3.2.2.adf");
    const auto [version, line] =
        workbenchVersionLine("Workbench3.2.adf", plan.highestVersion(), "Update3.2.2.adf");
    EXPECT_EQ(version, "3.2.2");
    EXPECT_EQ(line,
              "==> Workbench version detected: 3.2.2 (from Workbench3.2.adf, updated by Update3.2.2.adf)");

    // The classic target takes the update disks last, after locale and icons.
    ExtractionPlan classic;
    classic.classicOrder = true;
    classic.base = adfs({"Install3.2.adf", "Workbench3.2.adf"});
    classic.patch = adfs({"Update3.2.2.adf"});
    classic.locale = adfs({"Locale-German3.2.adf"});
    classic.selectedIconSet = adfs({"GlowIcons3.2.adf"});
    EXPECT_EQ(names(classic.extractionOrder()),
              (std::vector<std::string>{"Install3.2.adf", "Workbench3.2.adf", "Locale-German3.2.adf",
                                        "GlowIcons3.2.adf", "Update3.2.2.adf"}));
}

TEST(OSStagingPlan, LatestVersionPrefersAnUpdateDiskAmongEqualVersions) {
    ExtractionPlan plan;
    // Extras and Update share 3.2.2 and Extras comes first, both in the list and by name, so it is
    // the preference for an Update disk that decides.
    plan.patch = adfs({"Extras3.2.2.adf", "Update3.2.2.adf", "Storage3.2.adf"});
    EXPECT_EQ(plan.latestVersionADF()->filename(), "Update3.2.2.adf");
    plan.patch = adfs({"Extras3.2.2.adf", "Storage3.2.adf"});
    EXPECT_EQ(plan.latestVersionADF()->filename(), "Extras3.2.2.adf");
    // A name without a number has no version, and with no other disk in the plan both results are
    // empty.
    plan.patch = adfs({"Extras.adf"});
    EXPECT_FALSE(plan.highestVersion());
    EXPECT_FALSE(plan.latestVersionADF());
    EXPECT_TRUE(ExtractionPlan{}.extractionOrder().empty());
}

TEST(OSStagingPlan, WorkbenchVersionFromTheDiskName) {
    // The number has to follow Workbench directly. Workbench3.9-BB2.adf gives 3.9, as reading
    // stops at the hyphen, while Workbench_3.2.3.adf gives the fallback 3.2 and not 3.2.3.
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {std::nullopt, "3.2"},
        {"", "3.2"},
        {"Workbench3.2.3.adf", "3.2.3"},
        {"Workbench3.2.2.1.ADF", "3.2.2.1"},
        {"workbench3.1.4.adf", "3.1.4"},
        {"Workbench3.1.adf", "3.1"},
        {"Workbench3.9-BB2.adf", "3.9"},
        {"Workbench_3.2.3.adf", "3.2"},
        {"WB323.adf", "3.2"}};
    for (const auto& [name, expected] : cases) {
        const auto [version, source] = detectWorkbenchVersion(name);
        EXPECT_EQ(version, expected) << name.value_or("<none>");
        // A fallback version still names the disk as its source: WB323.adf gives 3.2 with "from
        // WB323.adf". Just a missing or empty name gives the default text.
        EXPECT_EQ(source, name && !name->empty() ? "from " + *name : "default — no Workbench ADF found");
    }
    // Not raised by a lower or equal highest version, and the update disk may be unknown.
    EXPECT_EQ(workbenchVersionLine("Workbench3.2.adf", Version{3, 2}, std::nullopt).second,
              "==> Workbench version detected: 3.2 (from Workbench3.2.adf)");
    // 3.2.1 is above the disk's own 3.2 and takes its place; with no update disk known, the line
    // speaks of the update disks in general.
    EXPECT_EQ(workbenchVersionLine("Workbench3.2.adf", Version{3, 2, 1}, std::nullopt).second,
              "==> Workbench version detected: 3.2.1 (from Workbench3.2.adf, updated by the update disks)");
}

TEST(OSStagingPlan, FileNameOrderIsCaseSensitiveByCodePointAfterComposition) {
    // By raw bytes the name that starts with a plain A and a combining mark would sort before
    // Update. Composed, both names start with the same letter, and p before r puts Äpfel first.
    // The spelling in the result stays as given.
    const auto urls = adfs({"extras3.2.adf", "Workbench3.2.adf", "Zz.adf", "\xC3\x84rger.adf",
                            "A\xCC\x88pfel.adf", "Update3.2.2.ADF"});
    // "Ä" composed and decomposed sort together, after every ASCII letter.
    EXPECT_EQ(names(sortedByFileName(urls)),
              (std::vector<std::string>{"Update3.2.2.ADF", "Workbench3.2.adf", "Zz.adf", "extras3.2.adf",
                                        "A\xCC\x88pfel.adf", "\xC3\x84rger.adf"}));
    // The ending is matched with its case, so Update3.2.2.ADF is absent here and alone in the next
    // check. The result comes back sorted as well.
    EXPECT_EQ(names(files(".adf", urls)),
              (std::vector<std::string>{"Workbench3.2.adf", "Zz.adf", "extras3.2.adf", "A\xCC\x88pfel.adf",
                                        "\xC3\x84rger.adf"}));
    EXPECT_EQ(names(files(".ADF", urls)), (std::vector<std::string>{"Update3.2.2.ADF"}));
}

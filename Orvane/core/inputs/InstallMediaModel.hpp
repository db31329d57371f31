#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>

#include "Orvane/core/inputs/ADFEnumerator.hpp"

namespace OrvaneCore {

// What is known of a Boing Bag update archive.
enum class InstallMediaStatus { missing, present, verified };

// The install-media state of the build screen. Lives on the main thread; scans and Boing Bag
// checks run on workers and come back by queued calls, applied only while their generation is
// still the newest, so a slow, superseded scan never overwrites a newer one.
class InstallMediaModel : public QObject {
    Q_OBJECT

public:
    struct ScanRequest {
        std::optional<std::filesystem::path> isoURL;
        std::optional<std::filesystem::path> adfDirectoryURL;
        std::set<std::string> locales;
        BuildKit::AmigaOSVersion version = BuildKit::AmigaOSVersion::unknown;

        bool operator==(const ScanRequest&) const = default;
    };

    // What a scan task finds off the main thread.
    struct ScanOutcome {
        std::vector<ADFInfo> list;
        bool escomDetected = false;
        std::optional<ADFEnumerator::SubfolderSuggestion> suggestion;
        // The release the names of the ADF folder's disks reveal; unknown without a folder.
        BuildKit::AmigaOSVersion folderVersion = BuildKit::AmigaOSVersion::unknown;
    };
    using Scanner = std::function<ScanOutcome(const ScanRequest&)>;
    using LogLine = std::function<void(const std::string&)>;
    using VersionUndetected = std::function<bool()>;
    // Told the release the folder's names reveal; answers whether a scan for that release follows
    // (this one then logs nothing: its counts were for another release).
    using FolderVersionFound = std::function<bool(BuildKit::AmigaOSVersion)>;

    // The scanner reads the install media; the default one uses the shared catalogue.
    explicit InstallMediaModel(Scanner scanner = {}, QObject* parent = nullptr);
    ~InstallMediaModel() override;

    const std::vector<ADFInfo>& adfInfoList() const { return adfInfoList_; }
    bool isEnumeratingADFs() const { return isEnumeratingADFs_; }
    const std::vector<std::string>& warnings() const { return warnings_; }
    const std::optional<std::filesystem::path>& subfolderSuggestionURL() const {
        return subfolderSuggestionURL_;
    }
    InstallMediaStatus boingBag1Status() const { return boingBag1Status_; }
    InstallMediaStatus boingBag2Status() const { return boingBag2Status_; }
    int64_t scanGeneration() const { return scanGeneration_; }
    const std::optional<ScanRequest>& scanInFlight() const { return scanInFlight_; }
    int64_t boingBagGeneration() const { return boingBagGeneration_; }
    // The caller raises this before each check and passes the new value.
    int64_t raiseBoingBagGeneration() { return ++boingBagGeneration_; }

    void setAdfInfoList(std::vector<ADFInfo> list);

    void reset();
    void cancelScan();
    void startScan(const ScanRequest& request, LogLine log, VersionUndetected versionUndetected,
                   FolderVersionFound folderVersionFound = {});
    void checkBoingBags(std::optional<std::filesystem::path> boingBag1,
                        std::optional<std::filesystem::path> boingBag2, int64_t generation);

    // The scan a request asks for: the rows of the image and/or folder, the Escom test and the
    // subfolder suggestion of the folder.
    static ScanOutcome scan(const ScanRequest& request, const ADFEnumerator::Catalog& catalog);

    static std::vector<std::string>
    buildWarnings(int64_t foundCount, bool checksumDatabaseLoaded, bool versionUndetected, bool escomDetected,
                  const std::optional<ADFEnumerator::SubfolderSuggestion>& subfolderSuggestion);
    static bool folderHasEscomADFs(const std::filesystem::path& folder);
    // The newest AmigaOS release the names of the folder's top-level ADFs reveal ("Update3.2.2.adf"
    // beside "Workbench3.2.adf" is 3.2.2); unknown when no name reveals one. AmigaOS 3.9 counts
    // only when no name of another release is there.
    static BuildKit::AmigaOSVersion folderVersion(const std::filesystem::path& folder);
    static InstallMediaStatus boingBagStatus(const std::optional<std::filesystem::path>& url,
                                             const std::optional<std::string>& md5, int number,
                                             const ADFEnumerator::Catalog& catalog);

signals:
    void adfInfoListChanged();
    void isEnumeratingADFsChanged();
    void warningsChanged();
    void subfolderSuggestionURLChanged();
    void boingBag1StatusChanged();
    void boingBag2StatusChanged();
    // A scan task or Boing Bag check came back to the main thread, applied or dropped.
    void scanTaskEnded(int64_t generation, bool applied);
    void boingBagCheckEnded(int64_t generation, bool applied);

private:
    void setIsEnumeratingADFs(bool value);
    void setWarnings(std::vector<std::string> value);
    void setSubfolderSuggestionURL(std::optional<std::filesystem::path> value);
    void setBoingBag1Status(InstallMediaStatus value);
    void setBoingBag2Status(InstallMediaStatus value);
    void finishScan(int64_t generation, const ScanRequest& request, ScanOutcome outcome, const LogLine& log,
                    const VersionUndetected& versionUndetected, const FolderVersionFound& folderVersionFound);

    Scanner scanner_;
    std::vector<ADFInfo> adfInfoList_;
    bool isEnumeratingADFs_ = false;
    std::vector<std::string> warnings_;
    std::optional<std::filesystem::path> subfolderSuggestionURL_;
    InstallMediaStatus boingBag1Status_ = InstallMediaStatus::missing;
    InstallMediaStatus boingBag2Status_ = InstallMediaStatus::missing;
    int64_t scanGeneration_ = 0;
    std::optional<ScanRequest> scanInFlight_;
    int64_t boingBagGeneration_ = 0;
};

} // namespace OrvaneCore

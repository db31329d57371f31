#pragma once

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "Orvane/core/cardread/ImageInspection.hpp"

namespace Orvane {

// Reads the image chosen for writing to a card and keeps its summary, then fills in the free
// space of its partitions one by one. Reading runs off the main thread; only the newest read's
// results are applied (a load id decides). Main thread only.
class ImageInspector : public QObject {
    Q_OBJECT
public:
    explicit ImageInspector(QObject* parent = nullptr) : QObject(parent) {}

    const std::optional<ImageInspection>& inspection() const { return inspection_; }
    bool isLoading() const { return isLoading_; }
    const std::optional<std::string>& errorText() const { return errorText_; }
    const std::optional<std::filesystem::path>& inspectedURL() const { return inspectedURL_; }
    int64_t loadID() const { return loadID_; }

    // Shows the image (none: shows nothing). The same image is not read again while it is being
    // read or after it was read; after a failure it is.
    void load(const std::optional<std::filesystem::path>& image);

signals:
    void changed();

private:
    void applyParse(int64_t id, const std::filesystem::path& image,
                    std::variant<ImageParseResult, std::string> outcome);
    void loadFreeSpace(const std::filesystem::path& image, int64_t sliceStartLBA, int64_t id);
    void applyFreeSpace(int64_t id, const std::string& name, const std::string& volumeName,
                        int64_t freeBytes);

    std::optional<ImageInspection> inspection_;
    bool isLoading_ = false;
    std::optional<std::string> errorText_;
    std::optional<std::filesystem::path> inspectedURL_;
    int64_t loadID_ = 0;
};

} // namespace Orvane

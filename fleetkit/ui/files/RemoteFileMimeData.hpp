#pragma once

#include <QMimeData>
#include <QUrl>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "fleetkit/sessions/FilesModel.hpp"

namespace FleetKit {

// What a remote file dragged out of the files panel carries: a file URL that only exists once the
// drop target asks for it. Then the file is fetched from the Amiga into the drag folder (the
// event loop keeps running meanwhile) and its local URL handed over; a failed fetch hands over
// nothing. One fetch per drag.
class RemoteFileMimeData : public QMimeData {
    Q_OBJECT
public:
    RemoteFileMimeData(std::shared_ptr<FilesModel> model, AmigaDirEntry entry,
                       std::filesystem::path dragFolder);

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;
    // Why the copy could not be made, once a fetch failed.
    const std::string& failure() const { return failure_; }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    void fetch() const;

    std::shared_ptr<FilesModel> model_;
    AmigaDirEntry entry_;
    std::filesystem::path dragFolder_;
    mutable bool fetched_ = false;
    mutable std::optional<QUrl> url_;
    mutable std::string failure_;
};

} // namespace FleetKit

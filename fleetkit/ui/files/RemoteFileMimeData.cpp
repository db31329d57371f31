#include "fleetkit/ui/files/RemoteFileMimeData.hpp"

#include <QEventLoop>
#include <QPointer>

namespace FleetKit {

namespace {

const QString uriList = QStringLiteral("text/uri-list");

} // namespace

RemoteFileMimeData::RemoteFileMimeData(std::shared_ptr<FilesModel> model, AmigaDirEntry entry,
                                       std::filesystem::path dragFolder)
    : model_(std::move(model)), entry_(std::move(entry)), dragFolder_(std::move(dragFolder)) {}

QStringList RemoteFileMimeData::formats() const {
    return {uriList};
}

bool RemoteFileMimeData::hasFormat(const QString& mimeType) const {
    return mimeType == uriList;
}

void RemoteFileMimeData::fetch() const {
    if (fetched_)
        return;
    fetched_ = true;
    QEventLoop loop;
    auto finished = std::make_shared<bool>(false);
    QPointer<QEventLoop> waiting(&loop);
    model_->dragCopy(entry_, dragFolder_,
                     [this, finished, waiting](std::optional<std::filesystem::path> file, std::string error) {
                         *finished = true;
                         if (!waiting)
                             return; // the drag went before its file came
                         if (file)
                             url_ = QUrl::fromLocalFile(QString::fromStdString(file->string()));
                         else
                             failure_ = std::move(error);
                         waiting->quit();
                     });
    if (!*finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
}

QVariant RemoteFileMimeData::retrieveData(const QString& mimeType, QMetaType) const {
    if (mimeType != uriList)
        return {};
    fetch();
    if (!url_)
        return {};
    return QVariant(QList<QVariant>{QVariant(*url_)});
}

} // namespace FleetKit

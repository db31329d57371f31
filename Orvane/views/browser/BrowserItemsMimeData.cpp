#include "Orvane/views/browser/BrowserItemsMimeData.hpp"

#include <QUrl>

#include <future>
#include <memory>
#include <thread>

namespace Orvane {

BrowserItemsMimeData::BrowserItemsMimeData(std::vector<BrowserItemTransfer> items)
    : items_(std::move(items)) {
    if (!items_.empty()) {
        identity_ = items_.front().identity;
        identity_.entries.clear();
        for (const BrowserItemTransfer& item : items_)
            identity_.entries.insert(identity_.entries.end(), item.identity.entries.begin(),
                                     item.identity.entries.end());
    }
}

QStringList BrowserItemsMimeData::formats() const {
    return {browserItemsMimeType, "text/uri-list"};
}

bool BrowserItemsMimeData::hasFormat(const QString& mimeType) const {
    return formats().contains(mimeType);
}

QVariant BrowserItemsMimeData::retrieveData(const QString& mimeType, QMetaType type) const {
    if (mimeType == browserItemsMimeType)
        return QByteArray::fromStdString(identity_.toJSON());
    if (mimeType != "text/uri-list")
        return {};
    if (!exported_) {
        // The copies run on a thread of their own so that a slow one can be given up on; one that
        // is given up on still ends on its own thread, and its files go with the stale ones.
        auto promise = std::make_shared<std::promise<QList<QUrl>>>();
        std::future<QList<QUrl>> result = promise->get_future();
        std::thread([items = items_, promise] {
            try {
                QList<QUrl> urls;
                for (const BrowserItemTransfer& item : items)
                    urls << QUrl::fromLocalFile(QString::fromStdString(item.exportToFile().string()));
                promise->set_value(urls);
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        }).detach();
        if (result.wait_for(exportLimit) != std::future_status::ready)
            return {};
        try {
            exported_ = result.get();
        } catch (...) {
            return {};
        }
    }
    if (type.id() == QMetaType::QByteArray) {
        QByteArray text;
        for (const QUrl& url : *exported_)
            text += url.toEncoded() + "\r\n";
        return text;
    }
    QVariantList list;
    for (const QUrl& url : *exported_)
        list << url;
    return list;
}

std::vector<BrowserDropPayload> dropPayloads(const QMimeData& data) {
    std::vector<BrowserDropPayload> payloads;
    if (data.hasFormat(browserItemsMimeType)) {
        try {
            payloads.emplace_back(
                BrowserItemIdentity::fromJSON(data.data(browserItemsMimeType).toStdString()));
        } catch (const std::exception&) {
        }
        return payloads;
    }
    for (const QUrl& url : data.urls())
        if (url.isLocalFile())
            payloads.emplace_back(std::filesystem::path(url.toLocalFile().toStdString()));
    return payloads;
}

} // namespace Orvane

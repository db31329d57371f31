#pragma once

#include <QMap>
#include <QObject>
#include <QString>

#include <chrono>
#include <map>
#include <memory>

class QTimer;

namespace Orvane {

class SecretStore;

// Takes every edit of a secret field and writes only the last value of each account, one delay
// after the last edit of that account or at flush(), through SecretStore::set. Values still
// waiting when the object goes are dropped: the owner flushes first. Main thread.
class DebouncedSecretWrites : public QObject {
    Q_OBJECT
public:
    explicit DebouncedSecretWrites(SecretStore& store, QObject* parent = nullptr);
    ~DebouncedSecretWrites() override;

    void schedule(const QString& value, const QString& account, std::chrono::milliseconds delay);
    void flush();

private:
    void commit(const QString& account);

    SecretStore& store_;
    QMap<QString, QString> pending_;
    std::map<QString, std::unique_ptr<QTimer>> tasks_;
};

} // namespace Orvane

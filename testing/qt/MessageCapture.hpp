#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>

namespace OrvaneTesting {

// Collects every Qt log message (qDebug ... qCritical) from any thread while it lives, so a test
// can check what was logged and, as important, what never was (a password, a token).
class MessageCapture {
public:
    MessageCapture();
    ~MessageCapture();
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    QStringList messages() const;
    // Lines containing `text`.
    QStringList containing(const QString& text) const;

private:
    static void handler(QtMsgType, const QMessageLogContext&, const QString& message);

    mutable std::mutex mutex_;
    QStringList messages_;
    QtMessageHandler previous_ = nullptr;
};

} // namespace OrvaneTesting

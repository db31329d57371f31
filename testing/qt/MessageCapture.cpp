/*
 * Replaces Qt's message handler and gathers messages in the live capture, found through a global
 * pointer because the handler is a static function. Captures must not overlap, as ending one
 * clears that pointer.
 */
#include "testing/qt/MessageCapture.hpp"

#include <atomic>

namespace OrvaneTesting {

namespace {
std::atomic<MessageCapture*> active{nullptr};
}

MessageCapture::MessageCapture() {
    // Set before the handler goes in, so the first message already finds its capture.
    active = this;
    previous_ = qInstallMessageHandler(&MessageCapture::handler);
}

MessageCapture::~MessageCapture() {
    qInstallMessageHandler(previous_);
    active = nullptr;
}

void MessageCapture::handler(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (MessageCapture* capture = active.load()) {
        std::lock_guard lock(capture->mutex_);
        capture->messages_.push_back(message);
    }
}

QStringList MessageCapture::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

QStringList MessageCapture::containing(const QString& text) const {
    std::lock_guard lock(mutex_);
    QStringList found;
    for (const auto& m : messages_)
        if (m.contains(text))
            found.push_back(m);
    return found;
}

} // namespace OrvaneTesting

#include "Orvane/core/secrets/KeychainQuitWait.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Orvane/core/secrets/SecretStore.hpp"

namespace Orvane {

KeychainQuitWait::KeychainQuitWait(SecretStore& store, std::chrono::milliseconds limit, QObject* parent,
                                   Clock clock)
    : QObject(parent), store_(store), limit_(limit), clock_(std::move(clock)) {
    limitTimer_.setSingleShot(true);
    connect(&limitTimer_, &QTimer::timeout, this, &KeychainQuitWait::finish);
    connect(&secondTimer_, &QTimer::timeout, this, &KeychainQuitWait::textChanged);
    connect(&store_, &SecretStore::writesLeftChanged, this, [this](int left) {
        if (finished_)
            return;
        if (left == 0)
            finish();
        else
            emit textChanged();
    });
}

void KeychainQuitWait::start() {
    deadline_ = clock_() + limit_;
    if (store_.writesLeft() == 0) {
        finish();
        return;
    }
    limitTimer_.start(limit_);
    secondTimer_.start(std::chrono::seconds(1));
}

void KeychainQuitWait::quitAnyway() {
    finish();
}

void KeychainQuitWait::finish() {
    if (finished_)
        return;
    finished_ = true;
    limitTimer_.stop();
    secondTimer_.stop();
    emit finished();
}

bool KeychainQuitWait::allSaved() const {
    return store_.writesLeft() == 0;
}

int KeychainQuitWait::writesLeft() const {
    return store_.writesLeft();
}

int KeychainQuitWait::secondsLeft() const {
    const auto left = std::chrono::duration<double>(deadline_ - clock_()).count();
    return std::max(0, static_cast<int>(std::ceil(left)));
}

QString KeychainQuitWait::headline() const {
    const int left = std::max(1, writesLeft());
    return left == 1 ? QStringLiteral("The keychain is still saving 1 token.")
                     : QStringLiteral("The keychain is still saving %1 tokens.").arg(left);
}

QString KeychainQuitWait::detail() const {
    return QStringLiteral("Orvane quits as soon as the keychain has saved %1, at the latest in %2 s. If the "
                          "desktop asks to unlock a keyring, answer it there. With Quit Anyway, what is not "
                          "saved yet is lost: type it again in Settings after the next start.")
        .arg(writesLeft() > 1 ? QStringLiteral("them") : QStringLiteral("it"))
        .arg(secondsLeft());
}

} // namespace Orvane

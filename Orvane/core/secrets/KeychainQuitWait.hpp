#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

namespace Orvane {

class SecretStore;

// The end of the program while writes the user asked for are still on their way to the keychain
// (a token typed just before quitting, a keyring waiting at its unlock prompt): waits for them at
// most `limit`, or until the user quits anyway, and says how many are left. What is not a write
// the user asked for is dropped first (SecretStore::prepareToQuit()). Main thread; needs the event
// loop.
class KeychainQuitWait : public QObject {
    Q_OBJECT
public:
    // What the seconds left are counted on; tests give a clock that stands still, so the text they
    // read does not depend on how long the machine took to get there.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    KeychainQuitWait(
        SecretStore& store, std::chrono::milliseconds limit, QObject* parent = nullptr,
        Clock clock = [] { return std::chrono::steady_clock::now(); });

    // Starts waiting; finished() follows at once when nothing is left.
    void start();
    void quitAnyway();
    bool isFinished() const { return finished_; }
    // True when every write was made before the end (not when the limit passed or the user quit).
    bool allSaved() const;
    int writesLeft() const;
    // "The keychain is still saving 2 tokens."
    QString headline() const;
    // What happens next, with the seconds left.
    QString detail() const;

signals:
    // headline() or detail() changed.
    void textChanged();
    void finished();

private:
    void finish();
    int secondsLeft() const;

    SecretStore& store_;
    std::chrono::milliseconds limit_;
    Clock clock_;
    std::chrono::steady_clock::time_point deadline_{};
    QTimer limitTimer_;
    QTimer secondTimer_;
    bool finished_ = false;
};

} // namespace Orvane

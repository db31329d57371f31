#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace Orvane {

class KeychainQuitWait;

// The small window the program leaves on the screen after its windows have closed, while tokens
// are still on their way to the keychain: how many, how long it waits at most, and "Quit Anyway".
// It draws `wait` and closes with it.
class KeychainQuitWindow : public QWidget {
    Q_OBJECT
public:
    explicit KeychainQuitWindow(KeychainQuitWait& wait, QWidget* parent = nullptr);

protected:
    // Closing the window is quitting anyway.
    void closeEvent(QCloseEvent* event) override;

private:
    void present();

    KeychainQuitWait& wait_;
    QLabel* headline_;
    QLabel* detail_;
    QPushButton* quitAnyway_;
};

} // namespace Orvane

#pragma once

#include <QObject>

class QSocketNotifier;

// Ends the event loop cleanly on SIGINT and SIGTERM (Ctrl+C in a terminal, a session that logs
// out), so windows close and settings are saved as when the user quits. The handler only writes a
// byte to a pipe; the quit happens on the main thread, which also hears signalled(): a signal
// after the event loop has ended asks what still runs then to stop waiting.
class QuitOnSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitOnSignals(QObject* parent = nullptr);
    ~QuitOnSignals() override;

signals:
    void signalled();

private:
    static void handle(int signal);
    QSocketNotifier* notifier_ = nullptr;
};

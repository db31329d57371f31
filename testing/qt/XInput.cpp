#include "testing/qt/XInput.hpp"

#include <QApplication>
#include <QEvent>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "testing/PeerTool.hpp"
#include "testing/qt/EventLoop.hpp"

namespace OrvaneTesting::XInput {

namespace {

// Counts the events of one kind that the X server delivers to the application's windows.
class Arrivals : public QObject {
public:
    explicit Arrivals(QEvent::Type type) : type_(type) { qApp->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == type_ && event->spontaneous() && watched->isWindowType())
            ++count;
        return false;
    }

private:
    QEvent::Type type_;
};

Arrivals& arrivals(QEvent::Type type) {
    // For the life of the program, one per kind of event.
    static auto* wheels = new Arrivals(QEvent::Wheel);
    static auto* releases = new Arrivals(QEvent::MouseButtonRelease);
    static auto* keyReleases = new Arrivals(QEvent::KeyRelease);
    return type == QEvent::Wheel ? *wheels : type == QEvent::MouseButtonRelease ? *releases : *keyReleases;
}

// Runs xdotool and waits until `expected` more events of `type` have arrived.
void send(const std::vector<std::string>& arguments, QEvent::Type type, int expected) {
    Arrivals& arrived = arrivals(type);
    const int before = arrived.count;
    std::vector<std::string> command{"xdotool"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const auto run = runTool(command, "xdotool", 20);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_TRUE(spinUntil([&] { return arrived.count >= before + expected; }, std::chrono::seconds(5)))
        << "xdotool " << arguments.front() << ": the X server delivered nothing";
    QApplication::processEvents();
}

void pointAt(QWidget* widget, QPoint at, std::vector<std::string>& arguments) {
    const QPoint global = widget->mapToGlobal(at);
    QWidget* under = QApplication::widgetAt(global);
    ASSERT_TRUE(under == widget || widget->isAncestorOf(under))
        << widget->metaObject()->className() << " " << widget->objectName().toStdString()
        << " is not under the pointer";
    arguments = {"mousemove", "--sync", std::to_string(global.x()), std::to_string(global.y())};
}

} // namespace

bool onXServer() {
    return std::getenv("ORVANE_VIEWS_PLATFORM") != nullptr;
}

void activate(QWidget* widget) {
    QWidget* window = widget->window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, 5000)) << "the window never became active";
}

void click(QWidget* widget, QPoint at) {
    std::vector<std::string> arguments;
    ASSERT_NO_FATAL_FAILURE(pointAt(widget, at, arguments));
    arguments.insert(arguments.end(), {"click", "1"});
    send(arguments, QEvent::MouseButtonRelease, 1);
}

void wheel(QWidget* widget, bool down) {
    std::vector<std::string> arguments;
    ASSERT_NO_FATAL_FAILURE(pointAt(widget, widget->rect().center(), arguments));
    arguments.insert(arguments.end(), {"click", down ? "5" : "4"});
    send(arguments, QEvent::Wheel, 1);
}

void keys(const std::string& names) {
    int count = 1;
    for (char c : names)
        count += c == ' ';
    send({"key", "--delay", "20", names}, QEvent::KeyRelease, count);
}

void type(const std::string& text) {
    send({"type", "--delay", "20", text}, QEvent::KeyRelease, int(text.size()));
}

} // namespace OrvaneTesting::XInput

/*
 * Sends input through the X server and returns once the application has received it. Event filters
 * on the application count what arrives; sendAndWait notes the count, sends, and spins the event
 * loop until the count has grown enough. Pointer input first checks that the widget is what lies
 * at that point. A fatal gtest assertion leaves only the function it stands in, so click and wheel
 * wrap that check in ASSERT_NO_FATAL_FAILURE to stop before sending.
 */
#include "testing/qt/XInput.hpp"

#include <QApplication>
#include <QEvent>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "testing/qt/EventLoop.hpp"
#include "testing/qt/RealInput.hpp"

namespace OrvaneTesting::XInput {

namespace {

// Counts the events of one kind that the X server delivers to the application's windows.
class Arrivals : public QObject {
public:
    explicit Arrivals(QEvent::Type type) : type_(type) { qApp->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Qt hands an input event to the QWindow first and then to widgets, so counting at the
        // window alone counts it once. spontaneous() leaves out events the program made itself.
        if (event->type() == type_ && event->spontaneous() && watched->isWindowType())
            ++count;
        return false;
    }

private:
    QEvent::Type type_;
};

// A type other than Wheel and MouseButtonRelease gets the key release counter, so waiting for a
// new kind needs a counter of its own here.
Arrivals& arrivals(QEvent::Type type) {
    // For the life of the program, one per kind of event.
    static auto* wheels = new Arrivals(QEvent::Wheel);
    static auto* releases = new Arrivals(QEvent::MouseButtonRelease);
    static auto* keyReleases = new Arrivals(QEvent::KeyRelease);
    return type == QEvent::Wheel ? *wheels : type == QEvent::MouseButtonRelease ? *releases : *keyReleases;
}

// Sends through `input` and waits until `expected` more events of `type` have reached the program.
void sendAndWait(const std::function<void()>& input, QEvent::Type type, int expected, const char* what) {
    Arrivals& arrived = arrivals(type);
    // Read before sending: with 3 counted so far and 2 expected, the wait ends at 5.
    const int before = arrived.count;
    input();
    ASSERT_TRUE(spinUntil([&] { return arrived.count >= before + expected; }, std::chrono::seconds(5)))
        << what << ": the X server delivered nothing";
    QApplication::processEvents();
}

void expectUnderThePointer(QWidget* widget, QPoint at) {
    QWidget* under = QApplication::widgetAt(widget->mapToGlobal(at));
    // A child at that point counts as the widget; a null result, where no widget of this program
    // lies, fails.
    ASSERT_TRUE(under == widget || widget->isAncestorOf(under))
        << widget->metaObject()->className() << " " << widget->objectName().toStdString()
        << " is not under the pointer";
}

} // namespace

bool onXServer() {
    return std::getenv("ORVANE_VIEWS_PLATFORM") != nullptr;
}

void activate(QWidget* widget) {
    QWidget* window = widget->window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, OrvaneTesting::hangLimitMsecs()))
        << "the window never became active";
}

void click(QWidget* widget, QPoint at) {
    ASSERT_NO_FATAL_FAILURE(expectUnderThePointer(widget, at));
    // The release ends a click, so the press has arrived by then too.
    sendAndWait([&] { realClick(widget, at); }, QEvent::MouseButtonRelease, 1, "click");
}

void wheel(QWidget* widget, bool down) {
    const QPoint at = widget->rect().center();
    ASSERT_NO_FATAL_FAILURE(expectUnderThePointer(widget, at));
    sendAndWait([&] { realWheel(widget, at, down); }, QEvent::Wheel, 1, "wheel");
}

void key(const std::string& chord) {
    sendAndWait([&] { realKey(chord); }, QEvent::KeyRelease, 1, chord.c_str());
}

void type(const std::string& text) {
    // Waits for one key release per byte of the text: "abc" needs three more.
    sendAndWait([&] { realType(text); }, QEvent::KeyRelease, int(text.size()), "typing");
}

} // namespace OrvaneTesting::XInput

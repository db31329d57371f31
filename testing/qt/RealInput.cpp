#include "testing/qt/RealInput.hpp"

#include <QWidget>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "testing/PeerTool.hpp"

namespace OrvaneTesting {

namespace {

// A client of the X server of its own, as another input device and the window manager are: what
// it sends goes through the server to the program like a user's input.
class Server {
public:
    static Server& shared() {
        static Server server; // for the life of the program
        return server;
    }
    xcb_connection_t* connection() const { return connection_; }
    xcb_window_t root() const { return root_; }

    // Waits until the server has taken everything sent so far.
    void sync() const {
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
    void fake(uint8_t type, uint8_t detail, QPoint at = {}) const {
        xcb_test_fake_input(connection_, type, detail, XCB_CURRENT_TIME,
                            type == XCB_MOTION_NOTIFY ? root_ : XCB_NONE, int16_t(at.x()), int16_t(at.y()),
                            0);
    }
    xcb_atom_t atom(const char* name) const {
        const auto cookie = xcb_intern_atom(connection_, 0, uint16_t(std::strlen(name)), name);
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(connection_, cookie, nullptr), &std::free);
        if (!reply)
            throw std::runtime_error(std::string("the X server has no atom ") + name);
        return reply->atom;
    }

private:
    Server() : connection_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(connection_))
            throw std::runtime_error("cannot reach the X server");
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }

    xcb_connection_t* connection_;
    xcb_window_t root_ = XCB_NONE;
};

void xdotool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "xdotool");
    const ToolResult run = runTool(arguments, "xdotool", 20);
    if (run.exitCode != 0)
        throw std::runtime_error("xdotool failed: " + run.err);
}

void moveTo(const QWidget* widget, QPoint at) {
    Server::shared().fake(XCB_MOTION_NOTIFY, 0, widget->mapToGlobal(at));
}

void press(int button, bool down) {
    Server::shared().fake(down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, uint8_t(button));
}

} // namespace

void realClick(const QWidget* widget, int button) {
    realClick(widget, widget->rect().center(), button);
}

void realClick(const QWidget* widget, QPoint at, int button, int times) {
    moveTo(widget, at);
    for (int i = 0; i < times; ++i) {
        press(button, true);
        press(button, false);
    }
    Server::shared().sync();
}

void realDrag(const QWidget* from, QPoint start, const QWidget* to, QPoint end) {
    // All at once: the program starts its drag on the first moves and runs the drag's own event
    // loop until the button goes up, so nothing may wait for the program in between.
    moveTo(from, start);
    press(1, true);
    for (const QPoint step : {start + QPoint(6, 6), start + QPoint(14, 10)})
        moveTo(from, step);
    moveTo(to, end + QPoint(2, 2));
    moveTo(to, end);
    press(1, false);
    Server::shared().sync();
}

void realPressAndNudge(const QWidget* from, QPoint start) {
    moveTo(from, start);
    press(1, true);
    moveTo(from, start + QPoint(14, 10));
    Server::shared().sync();
}

void realMoveTo(QPoint onScreen) {
    Server::shared().fake(XCB_MOTION_NOTIFY, 0, onScreen);
    Server::shared().sync();
}

void realRelease() {
    press(1, false);
    Server::shared().sync();
}

void realWheel(const QWidget* widget, QPoint at, bool down) {
    realClick(widget, at, down ? 5 : 4);
}

void realKey(const std::string& chord) {
    xdotool({"key", "--clearmodifiers", chord});
}

void realType(const std::string& text) {
    xdotool({"type", "--delay", "12", text});
}

void askWindowToClose(const QWidget* window) {
    const Server& server = Server::shared();
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = xcb_window_t(window->window()->winId());
    message.type = server.atom("WM_PROTOCOLS");
    message.data.data32[0] = server.atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(server.connection(), 0, message.window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&message));
    server.sync();
}

} // namespace OrvaneTesting

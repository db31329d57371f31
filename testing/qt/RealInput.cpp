#include "testing/qt/RealInput.hpp"

#include <QWidget>

#include <xcb/xcb.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "testing/PeerTool.hpp"

namespace OrvaneTesting {

namespace {

void xdotool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "xdotool");
    const ToolResult run = runTool(arguments, "xdotool", 20);
    if (run.exitCode != 0)
        throw std::runtime_error("xdotool failed: " + run.err);
}

std::vector<std::string> pointerAt(const QWidget* widget, QPoint at) {
    const QPoint global = widget->mapToGlobal(at);
    return {"mousemove", "--sync", std::to_string(global.x()), std::to_string(global.y())};
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    const auto cookie = xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    if (!reply)
        throw std::runtime_error(std::string("the X server has no atom ") + name);
    return reply->atom;
}

} // namespace

void realClick(const QWidget* widget, int button) {
    realClick(widget, widget->rect().center(), button);
}

void realClick(const QWidget* widget, QPoint at, int button, int times) {
    auto arguments = pointerAt(widget, at);
    arguments.insert(arguments.end(), {"click", "--repeat", std::to_string(times), std::to_string(button)});
    xdotool(std::move(arguments));
}

void realDrag(const QWidget* from, QPoint start, const QWidget* to, QPoint end) {
    // One run of the tool: the program starts its drag on the first moves and runs the drag's own
    // event loop until the button goes up, so nothing may wait for the program in between.
    auto arguments = pointerAt(from, start);
    arguments.insert(arguments.end(), {"mousedown", "1"});
    for (const QPoint step : {start + QPoint(6, 6), start + QPoint(14, 10)}) {
        auto moved = pointerAt(from, step);
        arguments.insert(arguments.end(), moved.begin(), moved.end());
    }
    auto there = pointerAt(to, end);
    arguments.insert(arguments.end(), {"sleep", "0.1"});
    arguments.insert(arguments.end(), there.begin(), there.end());
    arguments.insert(arguments.end(), {"sleep", "0.1", "mouseup", "1"});
    xdotool(std::move(arguments));
}

void realWheel(const QWidget* widget, QPoint at, bool down) {
    auto arguments = pointerAt(widget, at);
    arguments.insert(arguments.end(), {"click", down ? "5" : "4"});
    xdotool(std::move(arguments));
}

void realKey(const std::string& chord) {
    xdotool({"key", "--clearmodifiers", chord});
}

void realType(const std::string& text) {
    xdotool({"type", "--delay", "12", text});
}

void askWindowToClose(const QWidget* window) {
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(xcb_connect(nullptr, nullptr),
                                                                            &xcb_disconnect);
    if (xcb_connection_has_error(connection.get()))
        throw std::runtime_error("cannot reach the X server");
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = xcb_window_t(window->window()->winId());
    message.type = atom(connection.get(), "WM_PROTOCOLS");
    message.data.data32[0] = atom(connection.get(), "WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection.get(), 0, message.window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&message));
    // The round trip makes sure the server has taken the message before the connection goes.
    std::free(xcb_get_input_focus_reply(connection.get(), xcb_get_input_focus(connection.get()), nullptr));
}

} // namespace OrvaneTesting

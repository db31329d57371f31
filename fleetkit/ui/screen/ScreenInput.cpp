/*
 * Translates between Qt's input and the session's terms with functions that keep no changing
 * state. displayedSize fits the screen into an area, screenPoint undoes that scaling for a click,
 * and the rest turn buttons and keys into numbers, names or text.
 */
#include "fleetkit/ui/screen/ScreenInput.hpp"

#include <algorithm>
#include <map>

namespace FleetKit {

QSizeF displayedSize(QSizeF area, ScreenSize screen) {
    // A fixed size while either side is still empty, which also avoids dividing by zero.
    if (area.width() <= 0 || area.height() <= 0 || screen.width <= 0 || screen.height <= 0)
        return QSizeF(320, 200);
    // The smaller ratio fits both ways: 640x256 in 800x600 gives 1.25 against 2.34, so 800x320.
    const double k = std::min(area.width() / screen.width, area.height() / screen.height);
    return QSizeF(screen.width * k, screen.height * k);
}

std::optional<QPointF> screenPoint(QPointF point, QSizeF displayed, ScreenSize screen) {
    if (displayed.width() <= 0 || screen.width <= 0)
        return std::nullopt;
    // With those sizes, a click at (160, 80) lands on (128, 64).
    return QPointF(point.x() / displayed.width() * screen.width,
                   point.y() / displayed.height() * screen.height);
}

uint8_t agentButton(Qt::MouseButton button) {
    if (button == Qt::LeftButton)
        return 0;
    if (button == Qt::RightButton)
        return 1;
    return 2;
}

std::optional<std::string> screenKeyName(int key) {
    // Shift+Tab arrives as Backtab and is sent as a plain tab.
    static const std::map<int, std::string> names{
        {Qt::Key_Return, "return"}, {Qt::Key_Tab, "tab"},
        {Qt::Key_Backtab, "tab"},   {Qt::Key_Backspace, "backspace"},
        {Qt::Key_Escape, "esc"},    {Qt::Key_Enter, "enter"},
        {Qt::Key_Help, "help"},     {Qt::Key_Delete, "delete"},
        {Qt::Key_Left, "left"},     {Qt::Key_Right, "right"},
        {Qt::Key_Down, "down"},     {Qt::Key_Up, "up"},
        {Qt::Key_F1, "f1"},         {Qt::Key_F2, "f2"},
        {Qt::Key_F3, "f3"},         {Qt::Key_F4, "f4"},
        {Qt::Key_F5, "f5"},         {Qt::Key_F6, "f6"},
        {Qt::Key_F7, "f7"},         {Qt::Key_F8, "f8"},
        {Qt::Key_F9, "f9"},         {Qt::Key_F10, "f10"},
    };
    const auto found = names.find(key);
    if (found == names.end())
        return std::nullopt;
    return found->second;
}

ScreenKeyAction screenKeyAction(int key, const QString& text, Qt::KeyboardModifiers modifiers) {
    // Names come first because keys such as Return and Tab also carry text and would otherwise be
    // typed.
    if (auto name = screenKeyName(key))
        return {std::move(name), std::nullopt};
    // Ctrl+A, for one, carries a control character, which must not be typed.
    if (text.isEmpty() || (modifiers & (Qt::ControlModifier | Qt::MetaModifier)))
        return {};
    return {std::nullopt, text};
}

} // namespace FleetKit

#pragma once

#include <QPointF>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>

#include "fleetkit/sessions/ScreenSession.hpp"

namespace FleetKit {

// The size at which the screenshot window shows a screen of `screen` in `area`: as large as
// fits, aspect kept, enlarged or reduced; 320 × 200 when a side is not above 0.
QSizeF displayedSize(QSizeF area, ScreenSize screen);

// The Amiga screen point under `point` of a frame drawn at `displayed` (the session truncates
// and clamps it); none while either width is not above 0.
std::optional<QPointF> screenPoint(QPointF point, QSizeF displayed, ScreenSize screen);

// The agent's button number of a mouse button: left 0, right 1, any other 2.
uint8_t agentButton(Qt::MouseButton button);

// What a key press sends from the screenshot window: a named Amiga key (qualifier 0, whatever
// is held), else the typed text unless Control or Super is held; nothing else.
struct ScreenKeyAction {
    std::optional<std::string> key;
    std::optional<QString> text;
};
ScreenKeyAction screenKeyAction(int key, const QString& text, Qt::KeyboardModifiers modifiers);

// The name of the 21 keys sent as named Amiga keys ("return", "f1"...).
std::optional<std::string> screenKeyName(int key);

} // namespace FleetKit

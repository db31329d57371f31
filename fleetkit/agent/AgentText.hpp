#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "diskkit/device/ByteFields.hpp"

namespace FleetKit {

using DiskKit::Bytes;
using DiskKit::ByteView;

// Text for the agent (paths, commands, scripts) as the Latin-1 bytes the Amiga reads. A
// character outside Latin-1 cannot be sent: cutting it to its low 8 bits would turn U+010A into
// a line feed, that is a second AmigaDOS command. Such text throws AmigaWireError::refused and
// nothing is sent. The text is composed (NFC) first, so a decomposed "é" still goes as one byte.
Bytes latin1Bytes(std::string_view utf8);

// Text of a reply: UTF-8 when it is valid UTF-8, else read as Latin-1 (what older Amiga
// programs write), so that no byte is lost or replaced.
std::string replyText(ByteView bytes);

// Calls `line` for each line of a reply text, cut at line feeds, with its number from 1 (empty
// lines included, so that numbers match the text; a final line feed makes no extra line).
void forEachLine(std::string_view text,
                 const std::function<void(std::string_view line, size_t number)>& line);

// A decimal integer of the whole text (an optional "-"), or 0 for anything else: empty text,
// other characters, a value beyond 64 bits.
int64_t decimalOrZero(std::string_view text);

// True for characters that an AmigaDOS command line cannot quote: '"', '*' (the escape
// character) and control characters (C0, DEL, C1).
bool isUnquotableInAmigaDos(char32_t c);

} // namespace FleetKit

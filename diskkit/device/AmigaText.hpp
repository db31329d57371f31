#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "diskkit/device/ByteFields.hpp"

namespace DiskKit {

// Amiga texts (names, comments, link targets, RDB texts) are Latin-1 bytes of the NFC form of
// the text, with "?" for each character outside Latin-1. Texts in the kit are UTF-8.
Bytes amigaLatin1Bytes(std::string_view utf8);

// Byte per Unicode scalar: the scalar's value below 0x100, "?" otherwise. No normalisation.
Bytes lossyLatin1Bytes(std::string_view utf8);

// Latin-1 bytes to UTF-8 (cannot fail: every byte is a character).
std::string latin1ToUtf8(ByteView bytes);

// NFC form of a UTF-8 text; invalid UTF-8 sequences become U+FFFD.
std::string nfc(std::string_view utf8);

// Every byte below 0x80: the text is its own NFC and NFKD form, one character per byte.
bool isPlainASCII(std::string_view text);

// BCPL string in a field of `maxLength` bytes including its length byte.
std::string readBSTR(ByteView buf, size_t at, size_t maxLength);
void writeBSTR(MutableByteView buf, std::string_view text, size_t at, size_t maxLength);

// Fixed-width text field: cut at the first NUL, spaces and NULs trimmed from both ends.
std::string readAmigaString(ByteView buf, size_t at, size_t length);
void writeAmigaString(MutableByteView buf, std::string_view text, size_t at, size_t length);

// Amiga load file (hunk header) or ELF.
bool isExecutableBinary(ByteView buf);

// Volume paths: split at "/" and drop empty pieces; no components names the root.
std::vector<std::string> splitPathComponents(std::string_view path);

// The first `count` components joined with "/" (all of them by default).
std::string joinPathComponents(const std::vector<std::string>& components, size_t count = SIZE_MAX);

} // namespace DiskKit

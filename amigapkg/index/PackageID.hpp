#pragma once

#include <string_view>

namespace AmigaPkg {

// Package ids become file names: receipt files on the Amiga volume and work folders on the host.
// A safe id is 1-255 bytes of valid UTF-8, does not begin with "." and holds no "/", "\", ":", "|",
// NUL or control character (C0, DEL or C1), so it names exactly one file inside the folder it is
// joined to. Every place that turns an id into a name checks it here first.
bool isSafePackageID(std::string_view id);

} // namespace AmigaPkg

#pragma once

namespace Orvane {

class UserDefaults;

// The floppy settings' defaults, registered before anything reads them; a stored value wins.
namespace FloppyOptions {
void registerDefaults(UserDefaults& defaults);
}

} // namespace Orvane

#pragma once

#include <string>

namespace BuildKit {

// Whether `a` sorts before `b` in the host locale's order, letter case ignored ("apple", "Banana",
// "cherry"), as a file manager lists names. Texts are UTF-8; invalid bytes compare as
// replacement characters. Texts the collation calls equal are not less, so a stable sort keeps
// them in their earlier order.
bool localizedCaseInsensitiveLess(const std::string& a, const std::string& b);

} // namespace BuildKit

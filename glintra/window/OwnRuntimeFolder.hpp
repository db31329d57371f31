#pragma once

#include <optional>
#include <string>

namespace Glintra {

// Qt looks into the session's runtime folder (XDG_RUNTIME_DIR) as it starts, and where the
// session names none it makes one in the temporary folder and warns about it. The tool, which a
// file manager may run outside any session, gets a private empty folder for that instead, made
// only when the session names no usable one and removed again as soon as Qt has started, so that
// it leaves nothing behind but its picture or its window.
class OwnRuntimeFolder {
public:
    OwnRuntimeFolder();
    ~OwnRuntimeFolder();
    OwnRuntimeFolder(const OwnRuntimeFolder&) = delete;
    OwnRuntimeFolder& operator=(const OwnRuntimeFolder&) = delete;

    // Removes the folder now (Qt has started); the environment keeps naming it.
    void remove();

private:
    std::optional<std::string> made_;
};

} // namespace Glintra

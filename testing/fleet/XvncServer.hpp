#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

namespace OrvaneTesting {

// A real VNC server for peer tests: TigerVNC's Xvnc on 127.0.0.1 with VNC authentication, its
// password file made by vncpasswd. It runs its own X display, which the X tools (xsetroot, xwd,
// xdotool, xclip) reach through x(). Ended by its pid when the test ends. A missing Xvnc fails
// the test naming the package.
class XvncServer {
public:
    XvncServer(int depth, const std::string& password, const std::string& desktop, int width = 1920,
               int height = 1080);
    ~XvncServer();
    XvncServer(const XvncServer&) = delete;
    XvncServer& operator=(const XvncServer&) = delete;

    uint16_t port() const { return port_; }
    const std::string& display() const { return display_; }
    // Runs an X tool on this display.
    ToolResult x(const std::vector<std::string>& argv, const std::string& package,
                 const std::optional<std::string>& input = std::nullopt) const;
    // The root window as an independent tool reads it: xwd | xwdtopnm, as width × height RGB bytes.
    std::vector<uint8_t> rootPicture(int& width, int& height) const;

private:
    TempDir dir_;
    uint16_t port_ = 0;
    std::string display_;
    int pid_ = -1;
};

} // namespace OrvaneTesting

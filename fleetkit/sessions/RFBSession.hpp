#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fleetkit/agent/FleetUITree.hpp"
#include "fleetkit/agent/TlsPins.hpp"
#include "fleetkit/fleet/Executor.hpp"
#include "fleetkit/fleet/Machine.hpp"
#include "fleetkit/fleet/Observable.hpp"
#include "fleetkit/rfb/RFBFrame.hpp"
#include "fleetkit/sessions/ScreenSession.hpp"
#include "fleetkit/settings/FleetSettings.hpp"

namespace FleetKit {

class RFBClient;

// The model behind the VNC window of one Amiga: it checks for AmiVNC through the agent, offers to
// install it with bundra, starts it with the VNC password and streams its screen over RFB, one
// update request outstanding at a time; it forwards the pointer and uploads dropped files to the
// Amiga directory under the drop point. Lives on the main executor.
class RFBSession : public std::enable_shared_from_this<RFBSession> {
public:
    struct Phase {
        enum class Kind { offline, checking, needsInstall, installing, starting, streaming };
        Kind kind = Kind::checking;
        std::string text; // offline: why
        bool operator==(const Phase&) const = default;
    };

    struct Options {
        uint16_t rfbPort = 5900;     // AmiVNC's port
        uint16_t fastRfbPort = 5901; // in the low-bandwidth mode
        std::chrono::milliseconds toastLife{3500};
        size_t uploadChunk = 8'388'608;
        int64_t percentAbove = 16'777'216; // uploads larger than this show percentages
    };

    static std::shared_ptr<RFBSession> make(std::shared_ptr<Executor> main,
                                            std::shared_ptr<WorkerPool> workers,
                                            std::shared_ptr<FleetSecrets> secrets,
                                            std::shared_ptr<TlsPins> pins, Options options);
    ~RFBSession();

    Observable<Phase> phase;
    Observable<SharedFrame> image;
    Observable<ScreenSize> screenSize;
    Observable<std::string> statusLine{"\u2026"};
    Observable<std::optional<std::string>> toast;
    Observable<std::optional<std::string>> dropTarget;
    Observable<bool> fast{false};
    Observable<std::optional<std::pair<double, double>>> cursor;
    Observable<std::vector<FleetUIWindow>> hoverWindows;
    const std::optional<Machine>& machine() const { return machine_; }
    bool streaming() const { return stream_ != nullptr; }

    void start(const Machine& machine);
    void connect();
    void installAmiVNC();
    void setFast(bool value);
    void stop();
    // Pointer and key events go out one after another, in the order given, while a stream runs.
    void pointerEvent(uint8_t mask, double x, double y);
    void keyEvent(uint32_t keysym, bool down);
    void dropFiles(const std::vector<std::filesystem::path>& files, double x, double y);
    void refreshHoverWindows();

private:
    struct Stream;
    RFBSession(std::shared_ptr<Executor> main, std::shared_ptr<WorkerPool> workers,
               std::shared_ptr<FleetSecrets> secrets, std::shared_ptr<TlsPins> pins, Options options);
    AmigaClient agent() const;
    void launch();
    void goOffline(const std::string& why);
    void showFinalToast(const std::string& message);

    std::shared_ptr<Executor> main_;
    std::shared_ptr<WorkerPool> workers_;
    std::shared_ptr<FleetSecrets> secrets_;
    std::shared_ptr<TlsPins> pins_;
    Options options_;
    std::optional<Machine> machine_;
    std::shared_ptr<Stream> stream_;
};

} // namespace FleetKit

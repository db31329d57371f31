#include "testing/qt/XvfbSmoke.hpp"

#include <fstream>
#include <sstream>

#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

namespace OrvaneTesting {

namespace {

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs inside the X server's session: $1 window name, $2 seconds to wait, $3 screenshot, $4 folder
// for the results, then the program and its arguments.
constexpr const char* driver = R"(
name=$1; wait_s=$2; shot=$3; out=$4; shift 4
env -u QT_QPA_PLATFORM "$@" 2>"$out/stderr" >/dev/null &
pid=$!
i=0
while [ "$i" -lt $((wait_s * 10)) ]; do
    if xwininfo -root -tree 2>/dev/null | grep -qF "\"$name\""; then echo 1 >"$out/seen"; break; fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1; i=$((i + 1))
done
xwininfo -root -tree >"$out/tree" 2>&1
[ -f "$out/seen" ] && sleep 0.5 && import -window root "$shot" 2>>"$out/import" && echo 1 >"$out/shot"
kill -TERM "$pid" 2>/dev/null
i=0
while kill -0 "$pid" 2>/dev/null && [ "$i" -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
if kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid"; else echo 1 >"$out/intime"; fi
wait "$pid"
echo $? >"$out/status"
)";

} // namespace

XvfbSmokeResult runXvfbSmoke(const std::vector<std::string>& command, const std::string& windowName,
                             const std::filesystem::path& screenshot, int waitSeconds) {
    TempDir out;
    std::filesystem::create_directories(screenshot.parent_path());
    std::filesystem::remove(screenshot);
    std::string script = "xvfb-run -a -s '-screen 0 1600x1000x24' sh -c " + quoted(driver) + " driver " +
                         quoted(windowName) + " " + std::to_string(waitSeconds) + " " +
                         quoted(screenshot.string()) + " " + quoted(out.path().string());
    for (const auto& argument : command)
        script += " " + quoted(argument);
    const ToolResult run = runShell(
        script,
        {{"xvfb-run", "xvfb"}, {"xauth", "xauth"}, {"xwininfo", "x11-utils"}, {"import", "imagemagick"}},
        waitSeconds + 60);

    XvfbSmokeResult result;
    result.windowSeen = std::filesystem::exists(out / "seen");
    result.windowTree = readAll(out / "tree");
    result.screenshotTaken = std::filesystem::exists(out / "shot");
    result.endedInTime = std::filesystem::exists(out / "intime");
    result.programErrors = readAll(out / "stderr");
    std::istringstream status(readAll(out / "status"));
    if (!(status >> result.exitStatus))
        result.programErrors += "\n[xvfb-run: " + std::to_string(run.exitCode) + "] " + run.err;
    return result;
}

} // namespace OrvaneTesting

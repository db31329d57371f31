/*
 * Runs a window program on an X server of its own and reports what became of it. Two shell scripts
 * are nested: ownXvfb starts the server, sets DISPLAY and runs its remaining arguments, which in a
 * smoke run are the driver script and the program. The driver leaves its findings as files in a
 * temporary folder, where a marker such as "seen" exists only if that step succeeded. runXvfbSmoke
 * reads them into the result, so the folder has to outlive the reading.
 */
#include "testing/qt/XvfbSmoke.hpp"

#include <fstream>
#include <sstream>

#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"
#include "testing/TestText.hpp"

namespace OrvaneTesting {

namespace {

// Makes one word of shell out of any text. Within single quotes only the quote itself is special,
// so it closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'. An
// empty text becomes '', which still holds its place among the driver's numbered arguments.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// $1 the screen, then the command. Xvfb writes its display number to fd 3 once it takes
// connections; without it within 30 seconds the run ends with status 127 and the server's log.
// -noreset: the driver polls with xwininfo while the program starts, and a server that resets
// when its last client leaves refuses a program that connects at that moment.
constexpr const char* ownXvfb = R"(
screen=$1; shift
d=$(mktemp -d) || exit 127
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$d/display" 2>"$d/log" &
x=$!
i=0
while [ ! -s "$d/display" ] && [ "$i" -lt 300 ]; do
    kill -0 "$x" 2>/dev/null || break
    sleep 0.1; i=$((i + 1))
done
if [ ! -s "$d/display" ]; then
    echo "Xvfb did not start:" >&2; cat "$d/log" >&2
    kill "$x" 2>/dev/null; wait "$x" 2>/dev/null; rm -rf "$d"; exit 127
fi
DISPLAY=:$(cat "$d/display"); export DISPLAY
"$@"
status=$?
kill "$x" 2>/dev/null; wait "$x" 2>/dev/null; rm -rf "$d"
exit "$status"
)";

// Runs inside the X server's session: $1 window name, $2 seconds to wait, $3 screenshot, $4 folder
// for the results, $5 a window to type into first ("" for none), $6 the keys to type (xdotool
// names, blank-separated), $7 a text to wait for in the files below $8 ("" for none), then the
// program and its arguments.
constexpr const char* driver = R"(
name=$1; wait_s=$2; shot=$3; out=$4; first=$5; keys=$6; text=$7; text_in=$8; shift 8
env -u QT_QPA_PLATFORM "$@" 2>"$out/stderr" >/dev/null &
pid=$!
await() {
    i=0
    while [ "$i" -lt $((wait_s * 10)) ]; do
        if xwininfo -root -tree 2>/dev/null | grep -qF "\"$1\""; then return 0; fi
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.1; i=$((i + 1))
    done
    return 1
}
if [ -n "$first" ] && await "$first"; then
    # Keys typed into a window that is mapped but not drawn yet can reach a program that does not
    # listen yet: the window is looked at until it holds more than one colour, for up to 30 s.
    i=0
    while [ "$i" -lt 60 ]; do
        sleep 0.5
        wid=$(xdotool search --onlyvisible --name "^$first\$" 2>/dev/null | head -n 1)
        colours=$([ -n "$wid" ] && import -window "$wid" png:- 2>/dev/null | identify -format %k - 2>/dev/null)
        [ "${colours:-0}" -gt 1 ] 2>/dev/null && break
        i=$((i + 1))
    done
    xdotool windowfocus --sync "$wid" 2>>"$out/xdotool"
    for key in $keys; do xdotool key --clearmodifiers "$key" 2>>"$out/xdotool"; sleep 0.2; done
fi
await "$name" && echo 1 >"$out/seen"
if [ -f "$out/seen" ] && [ -n "$text" ]; then
    i=0
    while [ "$i" -lt $((wait_s * 10)) ] && ! grep -rqF -- "$text" "$text_in" 2>/dev/null; do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1; i=$((i + 1))
    done
fi
xwininfo -root -tree >"$out/tree" 2>&1
# A window that is mapped may not be drawn yet on a busy machine: the screen is taken again until
# it holds more than one colour, for up to half a minute.
if [ -f "$out/seen" ]; then
    i=0
    while [ "$i" -lt 60 ]; do
        sleep 0.5
        import -window root "$shot" 2>>"$out/import" && echo 1 >"$out/shot"
        colours=$(identify -format %k "$shot" 2>/dev/null)
        [ "${colours:-0}" -gt 1 ] 2>/dev/null && break
        i=$((i + 1))
    done
fi
kill -TERM "$pid" 2>/dev/null
i=0
while kill -0 "$pid" 2>/dev/null && [ "$i" -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
if kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid"; else echo 1 >"$out/intime"; fi
wait "$pid"
echo $? >"$out/status"
)";

} // namespace

std::vector<std::string> onOwnXvfb(const std::vector<std::string>& command, const std::string& screen) {
    requireTool("Xvfb", "xvfb");
    // The word after the script becomes $0, so the screen is $1; once the script has shifted it
    // away, "$@" is the command, each argument unsplit.
    std::vector<std::string> argv{"sh", "-c", ownXvfb, "own-xvfb", screen};
    argv.insert(argv.end(), command.begin(), command.end());
    return argv;
}

// A window that never shows is reported, not thrown: the driver then skips the picture but still
// records the window tree, ends the program and writes its status.
XvfbSmokeResult runXvfbSmoke(const std::vector<std::string>& command, const std::string& windowName,
                             const std::filesystem::path& screenshot, int waitSeconds,
                             const std::string& firstWindow, const std::vector<std::string>& keys,
                             const std::string& awaitText, const std::filesystem::path& awaitIn) {
    // The driver takes the keys as one argument and splits it at blanks, so "ctrl+comma" and
    // "Return" travel as "ctrl+comma Return", and a key name must not contain a blank.
    std::string keyList;
    for (const auto& key : keys)
        keyList += (keyList.empty() ? "" : " ") + key;
    TempDir out;
    std::filesystem::create_directories(screenshot.parent_path());
    // The driver takes a picture only after seeing the window. Without this, a file left by an
    // earlier run could be checked in place of the missing one.
    std::filesystem::remove(screenshot);
    // The order is that of $1 to $8 in the driver, whose "shift 8" leaves the program's command;
    // an argument added here needs both changed there.
    std::vector<std::string> session{"sh",
                                     "-c",
                                     driver,
                                     "driver",
                                     windowName,
                                     std::to_string(waitSeconds),
                                     screenshot.string(),
                                     out.path().string(),
                                     firstWindow,
                                     keyList,
                                     awaitText,
                                     awaitIn.string()};
    session.insert(session.end(), command.begin(), command.end());
    std::string script;
    // The whole session becomes a single line for runShell, so the scripts are quoted like other
    // arguments and keep their own quotes and line breaks.
    for (const auto& argument : onOwnXvfb(session))
        script += (script.empty() ? "" : " ") + quoted(argument);
    // The limit has to cover the scripts' own waits. Without a first window or a text these are up
    // to 30 seconds for the server, waitSeconds for the window, 30 for the picture and 5 for the
    // end: 95 by default, against a limit of 120.
    const ToolResult run =
        runShell(script, {{"xwininfo", "x11-utils"}, {"import", "imagemagick"}, {"xdotool", "xdotool"}},
                 waitSeconds + 90);

    XvfbSmokeResult result;
    result.windowSeen = std::filesystem::exists(out / "seen");
    result.windowTree = fileText(out / "tree");
    result.screenshotTaken = std::filesystem::exists(out / "shot");
    // The marker says only that no SIGKILL was needed; a program that ended by itself before
    // SIGTERM has it too, so exitStatus must be looked at as well.
    result.endedInTime = std::filesystem::exists(out / "intime");
    result.programErrors = fileText(out / "stderr");
    std::istringstream status(fileText(out / "status"));
    // The driver writes the status last. With no text to read, exitStatus stays -1 and the
    // session's own code and error output are added, which hold the server's log when Xvfb did not
    // start (127).
    if (!(status >> result.exitStatus))
        result.programErrors += "\n[Xvfb session: " + std::to_string(run.exitCode) + "] " + run.err;
    return result;
}

} // namespace OrvaneTesting

/*
 * Puts a generated shell script named nmcli in front of the real one by changing PATH. The script
 * is a chain of tests, one for each answer, tried in the given order, so the first of two equal
 * argument lists wins. PATH belongs to the whole process and is restored by the destructor.
 */
#include "Orvane/tests/support/FakeNmcli.hpp"

#include <QtGlobal>

#include <sys/stat.h>

#include <filesystem>

namespace AppCoreTestSupport {

namespace {

// Inside single quotes the shell expands nothing; a quote itself closes the string, adds an
// escaped quote and opens it again, so it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

} // namespace

FakeNmcli::FakeNmcli(const std::vector<NmcliAnswer>& answers, bool install) {
    const auto bin = dir_ / "bin";
    std::filesystem::create_directories(bin);
    std::string script = "#!/bin/sh\n[ \"$LC_ALL\" = C ] || { echo 'LC_ALL is not C' >&2; exit 98; }\n";
    for (size_t i = 0; i < answers.size(); ++i) {
        const auto& a = answers[i];
        const auto out = dir_ / ("answer" + std::to_string(i) + ".out");
        const auto err = dir_ / ("answer" + std::to_string(i) + ".err");
        // The output is kept in files, so its text needs no shell quoting.
        OrvaneTesting::writeText(out, a.out);
        OrvaneTesting::writeText(err, a.err);
        // The count is compared first, so extra arguments prevent a match. Positions are written
        // as $1 to $9, which limits an answer to nine arguments; pskArgs uses all nine.
        script += "if [ $# -eq " + std::to_string(a.arguments.size()) + " ]";
        for (size_t k = 0; k < a.arguments.size(); ++k)
            script += " && [ \"$" + std::to_string(k + 1) + "\" = " + quoted(a.arguments[k]) + " ]";
        script += "; then\n";
        // exec replaces the shell, so killing the started process ends the sleep too.
        if (a.hang)
            script += "  exec sleep 60\n";
        script += "  cat " + quoted(out.string()) + "; cat " + quoted(err.string()) + " >&2; exit " +
                  std::to_string(a.exit) + "\nfi\n";
    }
    script += "echo \"unexpected arguments: $*\" >&2\nexit 99\n";
    if (install) {
        OrvaneTesting::writeText(bin / "nmcli", script);
        ::chmod((bin / "nmcli").c_str(), 0755);
    }
    savedPath_ = qgetenv("PATH");
    // Without install the bin folder stays empty and the rest of PATH leads nowhere.
    const QByteArray rest = install ? savedPath_ : QByteArray("/nonexistent");
    qputenv("PATH", QByteArray::fromStdString(bin.string()) + ":" + rest);
}

FakeNmcli::~FakeNmcli() {
    qputenv("PATH", savedPath_);
}

namespace Nmcli {

const std::vector<std::string> listArgs{"-t", "-f", "UUID,TYPE", "connection", "show"};

std::vector<std::string> ssidArgs(const std::string& uuid) {
    return {"-e", "no", "-g", "802-11-wireless.ssid", "connection", "show", "uuid", uuid};
}

std::vector<std::string> pskArgs(const std::string& uuid) {
    return {"-s", "-e", "no", "-g", "802-11-wireless-security.psk", "connection", "show", "uuid", uuid};
}

const std::string uuidA = "0f3e2c8a-1111-4a2b-9c3d-aaaaaaaaaaaa";
const std::string uuidB = "7b9d4e1f-2222-4c5d-8e6f-bbbbbbbbbbbb";
// Uses uuidA and uuidB, which must stay defined above it because initialisation follows the order
// in the file.
const std::string listing = "5a6b7c8d-0000-4000-8000-cccccccccccc:802-3-ethernet\n" + uuidA +
                            ":802-11-wireless\n" + uuidB + ":802-11-wireless\n";

} // namespace Nmcli

} // namespace AppCoreTestSupport

#pragma once

#include <QByteArray>

#include <string>
#include <vector>

#include "testing/TempFiles.hpp"

namespace AppCoreTestSupport {

// One answer of the stand-in nmcli: for exactly these arguments, this output and exit status
// (or a hang until it is killed).
struct NmcliAnswer {
    std::vector<std::string> arguments;
    std::string out;
    std::string err;
    int exit = 0;
    bool hang = false;
};

// A stand-in nmcli first on PATH for the object's life: it answers only the argument lists it
// was given and insists on LC_ALL=C; anything else exits 99 naming the arguments. Without
// `install` PATH holds no nmcli at all.
class FakeNmcli {
public:
    explicit FakeNmcli(const std::vector<NmcliAnswer>& answers, bool install = true);
    ~FakeNmcli();
    FakeNmcli(const FakeNmcli&) = delete;
    FakeNmcli& operator=(const FakeNmcli&) = delete;

private:
    OrvaneTesting::TempDir dir_;
    QByteArray savedPath_;
};

// The questions the Wi-Fi look-up asks: the connection list, then a connection's SSID and its
// password.
namespace Nmcli {
extern const std::vector<std::string> listArgs;
std::vector<std::string> ssidArgs(const std::string& uuid);
std::vector<std::string> pskArgs(const std::string& uuid);
// Two Wi-Fi connections (A, B) after a wired one.
extern const std::string uuidA;
extern const std::string uuidB;
extern const std::string listing;
} // namespace Nmcli

} // namespace AppCoreTestSupport

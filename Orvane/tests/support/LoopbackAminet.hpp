#pragma once

#include "VivovUveziRev/emu68/Emu68Endpoints.hpp"
#include "testing/http/LoopbackHttpServer.hpp"

namespace AppCoreTestSupport {

// Aminet and GitHub on the loopback host, for as long as the object lives.
struct LoopbackAminet {
    explicit LoopbackAminet(const OrvaneTesting::LoopbackHttpServer& server) {
        VivovUveziRev::Emu68Endpoints endpoints;
        endpoints.aminetMain = endpoints.aminetGermany = endpoints.aminetUSA = server.baseURL();
        endpoints.gitHubAPI = endpoints.gitHubWeb = server.baseURL();
        VivovUveziRev::Emu68Endpoints::override(endpoints);
    }
    ~LoopbackAminet() { VivovUveziRev::Emu68Endpoints::override(std::nullopt); }
    LoopbackAminet(const LoopbackAminet&) = delete;
    LoopbackAminet& operator=(const LoopbackAminet&) = delete;
};

} // namespace AppCoreTestSupport

#pragma once

#include "buildkit/emu68/Emu68Endpoints.hpp"
#include "testing/http/LoopbackHttpServer.hpp"

namespace AppCoreTestSupport {

// Aminet and GitHub on the loopback host, for as long as the object lives.
struct LoopbackAminet {
    explicit LoopbackAminet(const OrvaneTesting::LoopbackHttpServer& server) {
        BuildKit::Emu68Endpoints endpoints;
        endpoints.aminetMain = endpoints.aminetGermany = endpoints.aminetUSA = server.baseURL();
        endpoints.gitHubAPI = endpoints.gitHubWeb = server.baseURL();
        BuildKit::Emu68Endpoints::override(endpoints);
    }
    ~LoopbackAminet() { BuildKit::Emu68Endpoints::override(std::nullopt); }
    LoopbackAminet(const LoopbackAminet&) = delete;
    LoopbackAminet& operator=(const LoopbackAminet&) = delete;
};

} // namespace AppCoreTestSupport

// The RFB client reading whatever a server sends: the input is the server's side of one
// connection, handed over a socket pair. The client must end with an RFBError (the stream ends
// at the input's end), never crash, hang or allocate without bound.

#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "fleetkit/rfb/RFBClient.hpp"
#include "fleetkit/rfb/RFBError.hpp"

using namespace FleetKit;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
        return 0;
    std::thread server([fd = pair[1], data, size] {
        size_t sent = 0;
        while (sent < size) {
            const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += size_t(n);
        }
        ::shutdown(fd, SHUT_WR);
        char sink[4096];
        while (::recv(fd, sink, sizeof sink, 0) > 0) {
        }
        ::close(fd);
    });
    {
        RFBClient client("fuzz", 0);
        client.attach(pair[0]);
        try {
            client.startSession("password");
            client.requestUpdate(false);
            for (int i = 0; i < 64; ++i)
                (void)client.pumpOnce(0.05);
        } catch (const RFBError&) {
        }
        client.close();
    }
    server.join();
    return 0;
}

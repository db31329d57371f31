// The body of the message a second launch hands to the running application over its socket (one
// encoded URL a line): only strictly parsed "file:" and "orvane:" URLs come out.

#include <QByteArray>
#include <QUrl>
#include <cstdlib>

#include "Orvane/core/desktop/InstanceHandOver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QUrl& url : Orvane::InstanceHandOver::urlsInMessage(body)) {
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || (scheme != "file" && scheme != "orvane"))
            std::abort();
    }
    return 0;
}

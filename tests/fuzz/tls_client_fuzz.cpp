// Hostile server bytes over a socketpair. The first byte picks the road: a whole client
// handshake (hello parsing, certificates, key exchange, reassembly, alerts), or
// application-data reads under installed AES-128-SHA protection (decryption, padding
// and MAC checks, renegotiation requests). Every read must stay within its bounds and
// end when the bytes run out.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

#include "foundation/DataBuffer.h"
#include "foundation/LogNull.h"
#include "foundation/SocketParams.h"
#include "net/socket/TarnvikSocket.h"
#include "net/tls/TlsEndpoint.h"
#include "net/tls/TlsProtocol.h"
#include "net/tls/TlsSecurityParams.h"
#include "TlsFedEndpoint.h"

namespace {

constexpr uint32_t kWaitMs = 1000;

void readApplicationData(TlsProtocol& engine, TlsEndpoint& endpoint, int minor, LogNull& log) {
    const uint8_t mac[20] = {1}, key[16] = {2}, iv[16] = {3};
    TlsSecurityParams* params = TlsSecurityParams::createNew();
    if (params == nullptr) return;
    params->install(1, mac, 20, "aes", false, key, 16, iv, 16, true, static_cast<uint32_t>(minor));
    engine.installReadParams(params);
    engine.m_majorVersion = 3;
    engine.m_minorVersion = static_cast<uint32_t>(minor);
    SocketParams status;
    for (int i = 0; i < 8; ++i) {
        DataBuffer out;
        if (!engine.receiveApplicationData(endpoint, out, kWaitMs, status, log)) break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 65536) return 0;
    LogNull log;
    withFedEndpoint(data + 1, size - 1, log, [&](TlsEndpoint& endpoint) {
        TlsProtocol engine;
        SocketParams status;
        switch (data[0] % 3) {
        case 0: engine.clientHandshake("fuzz.example", 0, endpoint, kWaitMs, status, nullptr, log); break;
        case 1: readApplicationData(engine, endpoint, 1, log); break;
        default: readApplicationData(engine, endpoint, 3, log); break;
        }
    });
    return 0;
}

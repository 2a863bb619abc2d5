#pragma once
// A provider with two packages, "Kerberos" and the one named; each context step
// answers the next scripted status (then "continue") with the token "t<step>" and
// notes the server's token it was given.
#include <string>
#include <utility>
#include <vector>

#include "foundation/DataBuffer.h"
#include "net/proxy/SspiProvider.h"

// Builds the string from the buffer's pointer and size, so embedded zero bytes survive and an
// empty buffer gives an empty string.
inline std::string bufferText(const DataBuffer& db) {
    return std::string(reinterpret_cast<const char*>(db.getData()), db.getSize());
}

class ScriptedSspiProvider : public SspiProvider {
public:
    explicit ScriptedSspiProvider(std::vector<int32_t> statuses, const char* package = "NTLM")
        : m_statuses(std::move(statuses)), m_package(package) {}
    int32_t packageCount() const override { return 2; }
    const char* packageName(int32_t index) const override { return index == 0 ? "Kerberos" : m_package; }
    uint32_t maxTokenSize(int32_t) const override { return 2888; }
    int32_t acquireCredentials(int32_t, bool useDefault, const char*, const char* username, const char*) override {
        credentials = useDefault ? "default" : username;
        return SspiStatus::kOk;
    }
    void releaseCredentials() override {}
    int32_t initializeContext(bool, const DataBuffer& serverToken, DataBuffer& tokenOut, uint32_t&) override {
        serverTokens += bufferText(serverToken) + ";";
        // Post-increment, so the first call is step 0 and writes "t0".
        const size_t step = m_steps++;
        const std::string token = "t" + std::to_string(step);
        tokenOut.append(token.data(), uint32_t(token.size()));
        // Past the end of the list every step answers kContinueNeeded, so an empty list never
        // finishes on its own.
        return step < m_statuses.size() ? m_statuses[step] : SspiStatus::kContinueNeeded;
    }
    int32_t completeToken(DataBuffer&) override { return SspiStatus::kOk; }
    void deleteContext() override {}

    std::string credentials;
    std::string serverTokens;

private:
    std::vector<int32_t> m_statuses;
    const char* m_package;
    size_t m_steps = 0;
};

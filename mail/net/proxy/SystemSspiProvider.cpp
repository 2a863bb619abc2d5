// Linux has no security support provider library and no logged-on Windows user whose
// credentials could be lent, so the system's provider lists no packages.
#include <new>

#include "net/proxy/SspiProvider.h"

namespace {

class NoSecurityLibrary : public SspiProvider {
public:
    int32_t packageCount() const override { return 0; }
    const char* packageName(int32_t) const override { return ""; }
    uint32_t maxTokenSize(int32_t) const override { return 0; }
    int32_t acquireCredentials(int32_t, bool, const char*, const char*, const char*) override {
        return SspiStatus::kPackageNotFound;
    }
    void releaseCredentials() override {}
    int32_t initializeContext(bool, const DataBuffer&, DataBuffer&, uint32_t&) override {
        return SspiStatus::kInvalidHandle;
    }
    int32_t completeToken(DataBuffer&) override { return SspiStatus::kInvalidHandle; }
    void deleteContext() override {}
};

}  // namespace

SspiProvider* createSystemSspiProvider() { return new (std::nothrow) NoSecurityLibrary; }

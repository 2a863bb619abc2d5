#pragma once
// Which processor extensions the digest engines may use. The SHA extensions
// (SHA-1 and SHA-256 rounds, with SSSE3 and SSE4.1 around them) are detected once at
// run time; without them the portable code runs.
namespace CpuFeatures {

bool hasShaExtensions();        // what the processor offers

// Whether SHA-1 and SHA-256 take the extension path now: the processor offers it and
// no test has switched it off.
bool useShaExtensions();

// Test seam: false makes the digests take their portable code even where the
// processor has the extensions, so both paths can be checked on the same vectors.
void allowShaExtensions(bool allowed);

}  // namespace CpuFeatures

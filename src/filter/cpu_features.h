#pragma once

#include <cstdint>
#include <optional>

namespace filter {

// Processor features the frame kernels choose their vector variants by.
enum CpuFeature : uint32_t {
    CpuFeature_MMX = 1u << 0,
    CpuFeature_SSE = 1u << 1,
    CpuFeature_SSE2 = 1u << 2,
    CpuFeature_SSE3 = 1u << 3,
    CpuFeature_SSSE3 = 1u << 4,
    CpuFeature_SSE41 = 1u << 5,
    CpuFeature_SSE42 = 1u << 6,
    CpuFeature_AVX = 1u << 8,
    CpuFeature_AVX2 = 1u << 9,
};

// The process-wide set of processor features (CpuFeature bits), found with CPUID and XGETBV on
// the first call and kept. Bit 7 and the bits above 9 are always 0. While a test override is
// set, the override is returned instead, so that every vector variant and its scalar rule can be
// run in turn on the same machine.
uint32_t cpuFeatureMask();

// The mask the processor itself reports, ignoring any override.
uint32_t detectedCpuFeatureMask();

// Forces cpuFeatureMask to answer `mask` (std::nullopt: the detected mask again). For tests and
// benchmarks; bits the processor lacks must not be forced on.
void setCpuFeatureMaskOverride(std::optional<uint32_t> mask);

// Sets an override for the lifetime of the object and restores the previous one afterwards.
class ScopedCpuFeatureMask {
public:
    explicit ScopedCpuFeatureMask(uint32_t mask);
    ~ScopedCpuFeatureMask();
    ScopedCpuFeatureMask(const ScopedCpuFeatureMask&) = delete;
    ScopedCpuFeatureMask& operator=(const ScopedCpuFeatureMask&) = delete;

private:
    std::optional<uint32_t> previous;
};

// True when the mask holds every bit of `features`.
inline bool hasCpuFeatures(uint32_t mask, uint32_t features) { return (mask & features) == features; }

} // namespace filter

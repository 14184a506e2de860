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

// The override set now, if any.
std::optional<uint32_t> cpuFeatureMaskOverride();

// Sets an override of a mask for the lifetime of the object and restores the previous one
// afterwards.
template <std::optional<uint32_t> (*Current)(), void (*Set)(std::optional<uint32_t>)>
class ScopedMaskOverride {
public:
    explicit ScopedMaskOverride(uint32_t mask) : previous_(Current()) { Set(mask); }
    ~ScopedMaskOverride() { Set(previous_); }
    ScopedMaskOverride(const ScopedMaskOverride&) = delete;
    ScopedMaskOverride& operator=(const ScopedMaskOverride&) = delete;

private:
    std::optional<uint32_t> previous_;
};

using ScopedCpuFeatureMask = ScopedMaskOverride<cpuFeatureMaskOverride, setCpuFeatureMaskOverride>;

// The AVX-512 subsets the widest frame kernels need, kept apart from the CpuFeature mask, whose
// layout has no room for them.
enum Avx512Feature : uint32_t {
    Avx512_F = 1u << 0,
    Avx512_BW = 1u << 1,
    Avx512_VL = 1u << 2,
    Avx512_VBMI = 1u << 3,
};

// The process-wide set of AVX-512 subsets (Avx512Feature bits), found with CPUID and XGETBV on the
// first call and kept: a subset counts only when the system also saves the 512-bit registers and
// the mask registers. While a test override of cpuFeatureMask is set and no override of this mask
// is, this answers 0: the forced mask stands for a processor without AVX-512, so that forcing the
// AVX2 path runs the AVX2 variants and not the wider ones.
uint32_t avx512FeatureMask();

// The subsets the processor itself reports, ignoring any override.
uint32_t detectedAvx512FeatureMask();

// Forces avx512FeatureMask to answer `mask` (std::nullopt: as described above). For tests and
// benchmarks; subsets the processor lacks must not be forced on.
void setAvx512FeatureMaskOverride(std::optional<uint32_t> mask);

// The override of avx512FeatureMask set now, if any.
std::optional<uint32_t> avx512FeatureMaskOverride();

using ScopedAvx512FeatureMask = ScopedMaskOverride<avx512FeatureMaskOverride, setAvx512FeatureMaskOverride>;

// True when the mask holds every bit of `features`.
inline bool hasCpuFeatures(uint32_t mask, uint32_t features) { return (mask & features) == features; }

} // namespace filter

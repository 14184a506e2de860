#include "filter/cpu_features.h"

#include <atomic>
#include <cpuid.h>

namespace filter {

namespace {

constexpr int64_t no_override = -1;
std::atomic<int64_t> mask_override{no_override};
std::atomic<int64_t> avx512_override{no_override};

uint64_t read_xcr0()
{
    uint32_t eax = 0;
    uint32_t edx = 0;
    // XGETBV with ECX = 0; spelled as bytes so that no target attribute is needed for it.
    __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(eax), "=d"(edx) : "c"(0));
    return (static_cast<uint64_t>(edx) << 32) | eax;
}

// Whether the system saves the register state of every XCR0 bit in `state` on a task switch
// (OSXSAVE, bit 27 of CPUID 1's ECX, then the bits themselves); without that the registers
// cannot be used.
bool system_saves(unsigned cpuid1_ecx, uint64_t state)
{
    return (cpuid1_ecx & (1u << 27)) != 0 && (read_xcr0() & state) == state;
}

uint32_t detect()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return 0;
    uint32_t mask = 0;
    if (edx & (1u << 23))
        mask |= CpuFeature_MMX;
    if (edx & (1u << 25))
        mask |= CpuFeature_SSE;
    if (edx & (1u << 26))
        mask |= CpuFeature_SSE2;
    if (ecx & (1u << 0))
        mask |= CpuFeature_SSE3;
    if (ecx & (1u << 9))
        mask |= CpuFeature_SSSE3;
    if (ecx & (1u << 19))
        mask |= CpuFeature_SSE41;
    if (ecx & (1u << 20))
        mask |= CpuFeature_SSE42;
    // AVX: the SSE and AVX state bits (1-2).
    if ((ecx & (1u << 28)) != 0 && system_saves(ecx, 0x6)) {
        mask |= CpuFeature_AVX;
        unsigned a7 = 0, b7 = 0, c7 = 0, d7 = 0;
        if (__get_cpuid_count(7, 0, &a7, &b7, &c7, &d7) && (b7 & (1u << 5)))
            mask |= CpuFeature_AVX2;
    }
    return mask;
}

uint32_t detect_avx512()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return 0;
    // The SSE and AVX state bits (1-2), and 5-7: opmask, upper halves of ZMM0-15, ZMM16-31.
    if (!system_saves(ecx, 0xE6))
        return 0;
    unsigned a7 = 0, b7 = 0, c7 = 0, d7 = 0;
    if (!__get_cpuid_count(7, 0, &a7, &b7, &c7, &d7) || !(b7 & (1u << 16)))
        return 0;
    uint32_t mask = Avx512_F;
    if (b7 & (1u << 30))
        mask |= Avx512_BW;
    if (b7 & (1u << 31))
        mask |= Avx512_VL;
    if (c7 & (1u << 1))
        mask |= Avx512_VBMI;
    return mask;
}

std::optional<uint32_t> read_override(const std::atomic<int64_t>& slot)
{
    const int64_t v = slot.load(std::memory_order_relaxed);
    return v == no_override ? std::nullopt : std::optional<uint32_t>(static_cast<uint32_t>(v));
}

void write_override(std::atomic<int64_t>& slot, std::optional<uint32_t> mask)
{
    slot.store(mask ? static_cast<int64_t>(*mask) : no_override, std::memory_order_relaxed);
}

} // namespace

uint32_t detectedCpuFeatureMask()
{
    // Computed once; every thread computes the same value, so the first-call race of a plain
    // cache would be harmless, but a function-local static costs nothing more.
    static const uint32_t mask = detect();
    return mask;
}

uint32_t cpuFeatureMask()
{
    if (const auto forced = read_override(mask_override))
        return *forced;
    return detectedCpuFeatureMask();
}

void setCpuFeatureMaskOverride(std::optional<uint32_t> mask) { write_override(mask_override, mask); }

std::optional<uint32_t> cpuFeatureMaskOverride() { return read_override(mask_override); }

uint32_t detectedAvx512FeatureMask()
{
    static const uint32_t mask = detect_avx512();
    return mask;
}

uint32_t avx512FeatureMask()
{
    if (const auto forced = read_override(avx512_override))
        return *forced;
    if (read_override(mask_override))
        return 0;
    return detectedAvx512FeatureMask();
}

void setAvx512FeatureMaskOverride(std::optional<uint32_t> mask) { write_override(avx512_override, mask); }

std::optional<uint32_t> avx512FeatureMaskOverride() { return read_override(avx512_override); }

} // namespace filter

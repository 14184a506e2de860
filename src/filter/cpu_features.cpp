#include "filter/cpu_features.h"

#include <atomic>
#include <cpuid.h>

namespace filter {

namespace {

constexpr int64_t no_override = -1;
std::atomic<int64_t> mask_override{no_override};

uint64_t read_xcr0()
{
    uint32_t eax = 0;
    uint32_t edx = 0;
    // XGETBV with ECX = 0; spelled as bytes so that no target attribute is needed for it.
    __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(eax), "=d"(edx) : "c"(0));
    return (static_cast<uint64_t>(edx) << 32) | eax;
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
    // AVX registers are usable only when the system saves them on a task switch (OSXSAVE set
    // and XCR0 holding the SSE and AVX state bits).
    const bool osxsave = (ecx & (1u << 27)) != 0;
    const bool avx = (ecx & (1u << 28)) != 0;
    if (osxsave && avx && (read_xcr0() & 0x6) == 0x6) {
        mask |= CpuFeature_AVX;
        unsigned a7 = 0, b7 = 0, c7 = 0, d7 = 0;
        if (__get_cpuid_count(7, 0, &a7, &b7, &c7, &d7) && (b7 & (1u << 5)))
            mask |= CpuFeature_AVX2;
    }
    return mask;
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
    const int64_t forced = mask_override.load(std::memory_order_relaxed);
    if (forced != no_override)
        return static_cast<uint32_t>(forced);
    return detectedCpuFeatureMask();
}

void setCpuFeatureMaskOverride(std::optional<uint32_t> mask)
{
    mask_override.store(mask ? static_cast<int64_t>(*mask) : no_override, std::memory_order_relaxed);
}

ScopedCpuFeatureMask::ScopedCpuFeatureMask(uint32_t mask)
{
    const int64_t old = mask_override.load(std::memory_order_relaxed);
    if (old != no_override)
        previous = static_cast<uint32_t>(old);
    setCpuFeatureMaskOverride(mask);
}

ScopedCpuFeatureMask::~ScopedCpuFeatureMask() { setCpuFeatureMaskOverride(previous); }

} // namespace filter

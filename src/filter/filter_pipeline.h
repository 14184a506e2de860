#pragma once

#include "filter/filter_base.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One of the pipeline's filters, with how the pipeline feeds it a colour frame it has no kernel
// for: a filter that works in grey on purpose (Sobel) is fed grey; every other filter is kept in
// colour when one of its colour types can be reached.
struct PipelineFilter {
    std::shared_ptr<filter::FilterBase> filter;
    bool greyForColour = false;
};

// The five filters of every device's pipeline, in pipeline order: Invert, Sobel,
// BrightnessContrast, Perspective Correction, Vignetting.
std::vector<PipelineFilter> makePipelineFilters();

// A device's filter chain: runs its enabled filters, always in their fixed order, over each
// frame, putting converters in front of a filter that has no kernel for the incoming type and at
// the end when the last filter's type is not the type wanted back. The chain is rebuilt only when
// the enabled set or one of the two types changes. process runs on the device's frame thread,
// one call at a time; the user-interface thread switches filters and edits their parameters
// meanwhile, and the device controller writes filtersAllowed.
//
// The pipeline owns a small pool of worker threads over which its filters and converters split
// the rows of a large frame; process returns when the whole frame is done. The pool's size is
// fixed when the pipeline is made, by default the user's setting (0: every row on the frame
// thread).
class FilterPipeline {
public:
    using FilterPtr = std::shared_ptr<filter::FilterBase>;

    // The five filters, with WorkerPool::configuredHelperCount() worker threads.
    FilterPipeline();
    explicit FilterPipeline(int workerThreads);
    // A pipeline over other filters than the five (tests use stand-ins).
    explicit FilterPipeline(std::vector<PipelineFilter> pipelineFilters,
                            int workerThreads = filter::WorkerPool::configuredHelperCount());

    // What decides one frame, read once: whether filtering is allowed, and which filters are
    // switched on (bit i: the filter at position i). The user-interface thread may switch a
    // filter between two reads; a caller that decides with one reading whether dst will be
    // written and lets process read again could hand on a dst that nobody wrote. It therefore
    // reads once and hands the same reading to process.
    struct Selection {
        bool allowed = false;
        uint64_t enabled = 0;
        // Whether process writes dst.
        bool filters() const { return allowed && enabled != 0; }
    };
    // At most this many filters, one bit each.
    static constexpr size_t MaxFilters = 64;
    Selection selection() const;

    // Runs the enabled filters over src into dst (type: the type wanted back; the frame's width
    // and height; rows at dst's stride). Throws std::runtime_error when no converter can link a
    // step; the chain is then dropped and the next frame tries again. The first form reads the
    // selection itself; the second runs exactly the filters of the one given, and writes dst
    // exactly when it says so (or throws).
    void process(const cvn_imagesource::image_descriptor& src, const cvn_imagesource::image_descriptor& dst);
    void process(const cvn_imagesource::image_descriptor& src, const cvn_imagesource::image_descriptor& dst,
                 const Selection& selection);

    // Runs a chain: one stage gets the caller's descriptors as they are; with more, the first
    // stage reads src at its stride, the last writes dst at its stride, and the stages between
    // them pass packed rows through the two scratch buffers. Every stage of a longer chain sees
    // the rows in memory order (bottom_up false), so a bottom-up frame stays bottom-up.
    void runFilters(const std::vector<FilterPtr>& chain, const cvn_imagesource::image_descriptor& src,
                    const cvn_imagesource::image_descriptor& dst);

    // Appends a converter from sourceType to the first candidate type the converter can make;
    // throws "Failed to convert from X to Y. No suitable converter exists." (Y: the last
    // candidate) when there is none.
    void insertConverter(std::vector<FilterPtr>& chain, int sourceType, const std::vector<int>& candidates);

    std::vector<FilterPtr> getFilters() const { return filters; }
    std::vector<std::wstring> getFilterNames() const;

    // Helper threads besides the frame thread, as set at construction.
    int getWorkerThreads() const { return workers->helperCount(); }

    // Set while the device's pixel type allows filtering; written by the device controller.
    std::atomic<bool> filtersAllowed{false};

    // For tests and diagnostics.
    const std::vector<FilterPtr>& getStages() const { return stages; }
    const std::vector<uint8_t>& getScratchA() const { return scratchA; }
    const std::vector<uint8_t>& getScratchB() const { return scratchB; }
    int getSourceType() const { return sourceType; }
    int getTargetType() const { return targetType; }

private:
    void runChain(const std::vector<FilterPtr>& chain, const cvn_imagesource::image_descriptor& src,
                  const cvn_imagesource::image_descriptor& dst);
    bool buildFrom(std::vector<FilterPtr>& chain, const std::vector<size_t>& enabled, size_t position, int type,
                   int target, std::string& error);

    const int32_t scratchBytesPerPixel = 16;
    std::shared_ptr<filter::WorkerPool> workers;
    int32_t sourceType = 0;
    int32_t targetType = 0;
    std::vector<FilterPtr> filters;
    std::vector<bool> greyForColour; // parallel to filters
    std::vector<FilterPtr> enabledFilters;
    std::vector<size_t> enabledNow; // positions in filters of this frame's enabled ones; reused
    std::vector<FilterPtr> stages;
    std::vector<uint8_t> scratchA;
    std::vector<uint8_t> scratchB;
    int32_t scratchWidth = 0;
    int32_t scratchHeight = 0;
};

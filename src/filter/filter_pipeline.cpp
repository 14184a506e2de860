#include "filter/filter_pipeline.h"

#include "filter/converter.h"
#include "helper/profiler.h"

#include <algorithm>
#include <stdexcept>

using cvn_imagesource::image_descriptor;

namespace {

bool contains(const std::vector<int>& list, int value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

bool isColour(int type)
{
    return type == cvn_imagesource::RGB24 || type == cvn_imagesource::RGB32 || type == cvn_imagesource::RGB64;
}

std::string conversionError(int from, int to)
{
    return "Failed to convert from " + cvn_imagesource::image_type_to_string(from) + " to " +
           cvn_imagesource::image_type_to_string(to) + ". No suitable converter exists.";
}

// The types to convert to in front of a filter, in the order to try them: the filter's own order
// of preference, except that a colour frame tries the filter's colour types first, so that a
// filter such as BrightnessContrast does not turn it grey, unless the filter works in grey on
// purpose.
std::vector<int> candidateOrder(const std::vector<int>& supported, int incoming, bool greyForColour)
{
    std::vector<int> order;
    for (int t : supported)
        if (!contains(order, t))
            order.push_back(t);
    if (isColour(incoming) && !greyForColour)
        std::stable_partition(order.begin(), order.end(), isColour);
    return order;
}

} // namespace

FilterPipeline::FilterPipeline() : FilterPipeline(makePipelineFilters()) {}

FilterPipeline::FilterPipeline(int workerThreads) : FilterPipeline(makePipelineFilters(), workerThreads) {}

FilterPipeline::FilterPipeline(std::vector<PipelineFilter> pipelineFilters, int workerThreads)
    : workers(std::make_shared<filter::WorkerPool>(workerThreads))
{
    if (pipelineFilters.size() > MaxFilters)
        throw std::invalid_argument("A filter pipeline holds at most 64 filters.");
    for (auto& f : pipelineFilters) {
        f.filter->setWorkerPool(workers);
        filters.push_back(std::move(f.filter));
        greyForColour.push_back(f.greyForColour);
    }
    enabledNow.reserve(filters.size());
    enabledFilters.reserve(filters.size());
}

std::vector<std::wstring> FilterPipeline::getFilterNames() const
{
    std::vector<std::wstring> names;
    for (const auto& f : filters)
        names.push_back(f->name);
    return names;
}

void FilterPipeline::insertConverter(std::vector<FilterPtr>& chain, int from, const std::vector<int>& candidates)
{
    auto converter = std::make_shared<filter::Converter>();
    converter->setWorkerPool(workers);
    for (int t : candidates) {
        if (converter->selectKernel(from, t)) {
            chain.push_back(converter);
            return;
        }
    }
    throw std::runtime_error(conversionError(from, candidates.empty() ? 0 : candidates.back()));
}

// Builds the chain from the enabled filter at `position` on, for frames of `type` arriving there.
// A filter that accepts the type takes it as it comes. Otherwise a converter goes in front of it;
// its candidates are tried in order, and one from which the rest of the chain cannot get back to
// the target type is given up for the next (RGB64 into Vignetting must not end in a Bayer type
// that nothing converts back). `error` keeps the first failure, which is what the first choices
// alone would have met.
bool FilterPipeline::buildFrom(std::vector<FilterPtr>& chain, const std::vector<size_t>& enabled, size_t position,
                               int type, int target, std::string& error)
{
    if (position == enabled.size()) {
        if (type == target)
            return true;
        try {
            insertConverter(chain, type, {target});
            return true;
        } catch (const std::runtime_error& e) {
            if (error.empty())
                error = e.what();
            return false;
        }
    }

    const size_t index = enabled[position];
    const FilterPtr& f = filters[index];
    const std::vector<int> supported = f->supportedTypes();
    if (contains(supported, type)) {
        f->selectKernel(type);
        chain.push_back(f);
        if (buildFrom(chain, enabled, position + 1, f->kernelOutputType(), target, error))
            return true;
        chain.pop_back();
        return false;
    }

    // One converter serves every candidate: a failed selection or a dropped continuation leaves it
    // free for the next.
    const auto converter = std::make_shared<filter::Converter>();
    converter->setWorkerPool(workers);
    bool convertible = false;
    for (int t : candidateOrder(supported, type, greyForColour[index])) {
        if (!converter->selectKernel(type, t))
            continue;
        convertible = true;
        chain.push_back(converter);
        f->selectKernel(t);
        chain.push_back(f);
        if (buildFrom(chain, enabled, position + 1, f->kernelOutputType(), target, error))
            return true;
        chain.resize(chain.size() - 2);
    }
    if (!convertible && error.empty())
        error = conversionError(type, supported.empty() ? 0 : supported.back());
    return false;
}

FilterPipeline::Selection FilterPipeline::selection() const
{
    Selection s;
    s.allowed = filtersAllowed.load();
    for (size_t i = 0; i < filters.size(); ++i)
        if (filters[i]->isEnabled())
            s.enabled |= uint64_t(1) << i;
    return s;
}

void FilterPipeline::process(const image_descriptor& src, const image_descriptor& dst)
{
    process(src, dst, selection());
}

void FilterPipeline::process(const image_descriptor& src, const image_descriptor& dst, const Selection& selection)
{
    // The enabled set is compared with the recorded one in place and recorded again only when it
    // differs; both lists keep their capacity, so a frame allocates nothing here.
    enabledNow.clear();
    for (size_t i = 0; i < filters.size(); ++i)
        if (selection.enabled & (uint64_t(1) << i))
            enabledNow.push_back(i);
    const bool sameFilters =
        std::equal(enabledNow.begin(), enabledNow.end(), enabledFilters.begin(), enabledFilters.end(),
                   [this](size_t index, const FilterPtr& recorded) { return filters[index] == recorded; });
    if (!sameFilters) {
        enabledFilters.clear();
        for (size_t i : enabledNow)
            enabledFilters.push_back(filters[i]);
    }

    if (!sameFilters || src.type != sourceType || dst.type != targetType) {
        std::vector<FilterPtr> chain;
        std::string error;
        if (!enabledNow.empty() && !buildFrom(chain, enabledNow, 0, src.type, dst.type, error)) {
            // Leave nothing of the old chain to run on frames it was not built for; the recorded
            // types are reset so that the next frame tries again and reports again.
            stages.clear();
            enabledFilters.clear();
            sourceType = 0;
            targetType = 0;
            throw std::runtime_error(error);
        }
        stages = std::move(chain);
    }

    if (selection.allowed)
        runChain(stages, src, dst);
    sourceType = src.type;
    targetType = dst.type;
}

void FilterPipeline::runFilters(const std::vector<FilterPtr>& chain, const image_descriptor& src,
                                const image_descriptor& dst)
{
    if (filtersAllowed.load())
        runChain(chain, src, dst);
}

void FilterPipeline::runChain(const std::vector<FilterPtr>& chain, const image_descriptor& src,
                              const image_descriptor& dst)
{
    ProfileScope scope("FilterPipeline::runFilters");

    const size_t k = chain.size();
    if (k >= 2 && (src.width != scratchWidth || src.height != scratchHeight)) {
        const size_t bytes = static_cast<size_t>(std::max(src.width, 0)) * static_cast<size_t>(std::max(src.height, 0)) *
                             static_cast<size_t>(scratchBytesPerPixel);
        scratchA.resize(bytes);
        scratchB.resize(bytes);
        scratchWidth = src.width;
        scratchHeight = src.height;
    }
    if (k == 0)
        return;
    if (k == 1) {
        chain.front()->transform(src, dst);
        return;
    }

    const auto packed = [&](int type, uint8_t* data) {
        image_descriptor d;
        d.type = static_cast<cvn_imagesource::image_type>(type);
        d.width = scratchWidth;
        d.height = scratchHeight;
        d.stride = scratchWidth * cvn_imagesource::bytes_per_pixel(type);
        d.bottom_up = false;
        d.data = data;
        return d;
    };

    uint8_t* previous = nullptr;
    for (size_t i = 0; i < k; ++i) {
        const FilterPtr& stage = chain[i];
        image_descriptor in = packed(stage->kernelInputType(), previous);
        if (i == 0) {
            in.data = src.data;
            in.stride = src.stride;
        }
        uint8_t* written = (i % 2 == 0) ? scratchA.data() : scratchB.data();
        image_descriptor out = packed(stage->kernelOutputType(), written);
        if (i + 1 == k) {
            out.data = dst.data;
            out.stride = dst.stride;
        }
        stage->transform(in, out);
        previous = written;
    }
}

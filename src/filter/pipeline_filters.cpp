#include "filter/filter_pipeline.h"

// The one place that knows the pipeline's five filter classes. Sobel draws edges in grey on
// purpose, so a colour frame is fed to it as grey.
std::vector<PipelineFilter> makePipelineFilters()
{
    // TO WIRE: the five filter classes (invert_filter.h, sobel_filter.h,
    // brightness_contrast_filter.h, perspective_filter.h, vignetting_filter.h).
    return {};
}

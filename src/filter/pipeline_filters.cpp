#include "filter/filter_pipeline.h"

#include "filter/brightness_contrast_filter.h"
#include "filter/invert_filter.h"
#include "filter/perspective_filter.h"
#include "filter/sobel_filter.h"
#include "filter/vignetting_filter.h"

// The one place that knows the pipeline's five filter classes. Sobel draws edges in grey on
// purpose, so a colour frame is fed to it as grey.
std::vector<PipelineFilter> makePipelineFilters()
{
    return {
        {std::make_shared<filter::InvertFilter>(), false},
        {std::make_shared<filter::SobelFilter>(), true},
        {std::make_shared<filter::BrightnessContastFilter>(), false},
        {std::make_shared<filter::Perspective::PerspectiveFilter>(), false},
        {std::make_shared<filter::Vignetting::VignettingFilter>(), false},
    };
}

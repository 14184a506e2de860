/*
 * Holds what filters share: the registered kernels, the selected one and the enabled switch.
 * Registrations are filled through addKernel, selectKernel turns the first match into
 * currentKernel, and transform and the kernel type queries work from that pointer. A kernel must
 * therefore be selected before transform is called.
 */
#include "filter/filter_base.h"

#include "helper/utf8.h"

#include <stdexcept>

namespace filter {

FilterBase::FilterBase(std::wstring filterName) : name(std::move(filterName))
{
    enabledParameter = addBoolParameterWithDefault(L"Enabled", false, false);
}

FilterBase::~FilterBase()
{
    enabledParameter.reset();
    currentKernel.reset();
}

void FilterBase::transform(const cvn_imagesource::image_descriptor& src, const cvn_imagesource::image_descriptor& dst)
{
    if (!currentKernel)
        throw std::runtime_error("No Kernel available in Filter: " + helper::wide_to_utf8(name));
    currentKernel->transform(*this, src, dst);
}

bool FilterBase::isEnabled() const { return enabledParameter && enabledParameter->value(); }

std::vector<int> FilterBase::supportedTypes() const
{
    std::vector<int> types;
    types.reserve(registrations.size());
    for (const auto& r : registrations)
        types.push_back(r.inputType);
    return types;
}

bool FilterBase::selectKernel(int type)
{
    // Reset first, so that a type without a registration leaves no earlier kernel for transform to
    // run.
    currentKernel.reset();
    for (const auto& r : registrations) {
        if (r.inputType == type) {
            currentKernel = r.factory();
            return true;
        }
    }
    return false;
}

int FilterBase::kernelInputType() const { return currentKernel ? currentKernel->inputType : 0; }

int FilterBase::kernelOutputType() const { return currentKernel ? currentKernel->outputType : 0; }

} // namespace filter

#pragma once

#include "filter/worker_pool.h"
#include "helper/parameter_container.h"
#include "imagetypes/image_types.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace filter {

class FilterBase;

// One conversion of a frame from one pixel type to another (or to the same type). A kernel keeps
// no state besides its two types: whatever else it needs it reads from the filter it is given on
// each call, so a parameter edit takes effect from the next frame.
class FilterKernel {
public:
    virtual ~FilterKernel() = default;

    // Reads the pixels of src and writes the pixels of dst; neither descriptor changes. The
    // caller guarantees src has inputType, dst describes a buffer of outputType, and both have
    // the frame's width and height.
    virtual void transform(FilterBase& filter, const cvn_imagesource::image_descriptor& src,
                           const cvn_imagesource::image_descriptor& dst) = 0;

    const int inputType;
    const int outputType;

protected:
    FilterKernel(int input, int output) : inputType(input), outputType(output) {}
};

// Base of every frame filter: a named parameter container (first parameter "Enabled", false)
// with kernels registered by (input type, output type) in the filter's order of preference.
// Selection, the type queries and transform run on one thread at a time (the frame thread);
// "Enabled" and the other parameters are written by the user-interface thread meanwhile.
class FilterBase : public helper::ParameterContainer {
public:
    using KernelFactory = std::function<std::shared_ptr<FilterKernel>()>;
    struct KernelRegistration {
        int inputType;
        int outputType;
        KernelFactory factory;
    };

    virtual ~FilterBase() = 0;

    // Runs the selected kernel; throws std::runtime_error "No Kernel available in Filter: " and
    // the filter's name when none is selected.
    virtual void transform(const cvn_imagesource::image_descriptor& src,
                           const cvn_imagesource::image_descriptor& dst);

    bool isEnabled() const;

    // The input type of every registration, in registration order, repeats kept.
    std::vector<int> supportedTypes() const;

    // Drops the selected kernel, then makes a new one from the first registration whose input
    // type is `type`. False, and no kernel, when there is none.
    bool selectKernel(int type);

    // The types of the selected kernel; 0 (UNKNOWN) when none is selected.
    int kernelInputType() const;
    int kernelOutputType() const;

    const std::shared_ptr<FilterKernel>& getCurrentKernel() const { return currentKernel; }

    // The helper threads this filter's kernels split their rows over; none (the default) runs
    // every row on the calling thread. Set by the pipeline that owns the pool, before frames run.
    void setWorkerPool(std::shared_ptr<WorkerPool> pool) { workerPool = std::move(pool); }
    const std::shared_ptr<WorkerPool>& getWorkerPool() const { return workerPool; }

    // body(begin, end) over ranges of the rows [0, rows) of a frame `width` pixels wide, on the
    // worker pool when there is one (see WorkerPool::forRows), otherwise as one range here. The
    // body must only write rows of its own range.
    template <class Body>
    void forRows(int rows, int width, Body&& body) const
    {
        if (workerPool)
            workerPool->forRows(rows, width, body);
        else if (rows > 0)
            body(0, rows);
    }
    const std::vector<KernelRegistration>& getRegistrations() const { return registrations; }

    const std::wstring name;

protected:
    explicit FilterBase(std::wstring filterName);

    // Registers kernel class K with the types a throwaway instance reports. Called by derived
    // constructors once per kernel class, in the filter's order of preference.
    template <class K>
    void addKernel()
    {
        int input = 0;
        int output = 0;
        {
            const auto probe = std::make_shared<K>();
            input = probe->inputType;
            output = probe->outputType;
        }
        registrations.push_back({input, output, [] { return std::shared_ptr<FilterKernel>(std::make_shared<K>()); }});
    }

    std::vector<KernelRegistration> registrations;
    std::shared_ptr<FilterKernel> currentKernel;
    std::shared_ptr<helper::boolParameter> enabledParameter;
    std::shared_ptr<WorkerPool> workerPool;
};

} // namespace filter

#pragma once

// Frames and frame filters. While a device is live, the library hands every frame to the
// device frame filter of its grabber, on the streaming thread of that device, one frame at a
// time; the frame's buffer is valid until transform returns.

#include "vcaplib/guid.h"
#include "vcaplib/items.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace VcapLib {

// A frame type: a media subtype and a size. A type whose size is 0 x 0 names only the subtype
// and stands for every size of it (a filter's list of accepted types uses that form).
struct FrameTypeInfo {
    GUID subtype{};
    SIZE dim{};

    FrameTypeInfo() = default;
    explicit FrameTypeInfo(const GUID& st) : subtype(st) {}
    FrameTypeInfo(const GUID& st, SIZE d) : subtype(st), dim(d) {}

    bool any_size() const { return dim.cx == 0 && dim.cy == 0; }
    // This (accepted) type covers the given concrete type.
    bool accepts(const FrameTypeInfo& concrete) const
    {
        return subtype == concrete.subtype && (any_size() || dim == concrete.dim);
    }
    bool operator==(const FrameTypeInfo&) const = default;
};
using FrameTypeInfoArray = std::vector<FrameTypeInfo>;

// One frame as the library hands it out. Rows are tight (no padding); the buffer holds at least
// bytes-per-pixel x width x height bytes. RGB frames are stored bottom-up, grey frames top-down.
class IFrame {
public:
    virtual const FrameTypeInfo& getFrameType() const = 0;
    virtual uint8_t* getPtr() const = 0;
    virtual size_t getBufferSize() const = 0;
    // Counts the frames of one live run from 0.
    virtual uint64_t getFrameNumber() const = 0;

protected:
    ~IFrame() = default;
};

// Reference counting of the library's interfaces. An object starts with one reference, held
// by whoever created it; the library adds one for as long as it keeps the object.
class IUnknown {
public:
    virtual unsigned long AddRef() = 0;
    virtual unsigned long Release() = 0;

protected:
    ~IUnknown() = default;
};

class IFrameFilterBase : public IUnknown {
public:
    // The frame types the filter accepts as input. A device whose current format is not among
    // them cannot be prepared for live mode with this filter.
    virtual void getSupportedInputTypes(FrameTypeInfoArray& types) const = 0;
    // The types the filter produces from the given input; false when it cannot take the input.
    virtual bool getTransformOutputTypes(const FrameTypeInfo& in, FrameTypeInfoArray& out) const = 0;
    // Called once per frame on the streaming thread. dest is an empty frame: a filter that
    // answers false has produced no frame of its own.
    virtual bool transform(const IFrame& src, IFrame& dest) = 0;
    // Live mode begins with these types, and has ended (no transform under way or to come).
    virtual void notifyStart(const FrameTypeInfo& in, const FrameTypeInfo& out) = 0;
    virtual void notifyStop() = 0;

protected:
    ~IFrameFilterBase() = default;
};

class IFrameFilter : public IFrameFilterBase {
public:
    virtual std::wstring getFilterName() const = 0;

protected:
    ~IFrameFilter() = default;
};

// Named parameters of a filter, and their state as text.
class IParameterCtrl {
public:
    // False when the filter has no parameter of that name.
    virtual bool getParameter(const std::string& name, std::string& value) const = 0;
    virtual bool setParameter(const std::string& name, const std::string& value) = 0;
    virtual std::string saveParameters() const = 0;
    virtual bool loadParameters(const std::string& state) = 0;

protected:
    ~IParameterCtrl() = default;
};

// Reference counting and parameters for a filter class T that declares none: every lookup by
// name fails and the saved state is empty. The last Release deletes the T.
template <class T>
class FrameFilterImpl_param_ : public IFrameFilter, public IParameterCtrl {
public:
    unsigned long AddRef() override { return ++references_; }
    unsigned long Release() override
    {
        const unsigned long left = --references_;
        if (left == 0)
            delete static_cast<T*>(this);
        return left;
    }

    bool getParameter(const std::string&, std::string&) const override { return false; }
    bool setParameter(const std::string&, const std::string&) override { return false; }
    std::string saveParameters() const override { return {}; }
    bool loadParameters(const std::string& state) override { return state.empty(); }

protected:
    FrameFilterImpl_param_() = default;
    FrameFilterImpl_param_(const FrameFilterImpl_param_&) = delete;
    FrameFilterImpl_param_& operator=(const FrameFilterImpl_param_&) = delete;
    virtual ~FrameFilterImpl_param_() = default;

private:
    std::atomic<unsigned long> references_{1};
};

// The base of a filter class T: an empty name and notifications that do nothing. T supplies
// the accepted types, the output types and transform.
template <class T>
class FrameFilterImpl : public FrameFilterImpl_param_<T> {
public:
    std::wstring getFilterName() const override { return {}; }
    void notifyStart(const FrameTypeInfo&, const FrameTypeInfo&) override {}
    void notifyStop() override {}

protected:
    FrameFilterImpl() = default;
    ~FrameFilterImpl() override = default;
};

} // namespace VcapLib

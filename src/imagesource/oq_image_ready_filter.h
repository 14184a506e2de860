#pragma once

// The frame filter through which the camera source receives every frame of the capture
// library. It changes nothing and copies nothing: it hands each frame to its frame callable,
// on the library's streaming thread, and produces no frame of its own.

#include "vcaplib/frame_filter.h"

#include <functional>

class oq_image_ready_filter : public VcapLib::FrameFilterImpl<oq_image_ready_filter> {
public:
    using frame_callable = std::function<void(const VcapLib::IFrame&)>;

    oq_image_ready_filter() = default;
    ~oq_image_ready_filter() override = default;

    // Any size of 'RGB6' (64-bit RGB), RGB32, RGB24, 'Y16 ' and 'Y800', in this order.
    static const VcapLib::FrameTypeInfoArray& supported_types();
    // Every input comes out as it went in.
    bool output_types(const VcapLib::FrameTypeInfo& in, VcapLib::FrameTypeInfoArray& out) const;

    void getSupportedInputTypes(VcapLib::FrameTypeInfoArray& types) const override { types = supported_types(); }
    bool getTransformOutputTypes(const VcapLib::FrameTypeInfo& in, VcapLib::FrameTypeInfoArray& out) const override
    {
        return output_types(in, out);
    }
    // Calls the frame callable and answers false: the frame passes unchanged.
    bool transform(const VcapLib::IFrame& src, VcapLib::IFrame& dest) override;

    // Bound once by the source's constructor, before the filter is ever given to the library.
    frame_callable frame;
};

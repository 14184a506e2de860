/*
 * Offers the capture library a fixed list of frame types and passes each arriving frame by
 * reference to a bound callable.
 */
#include "imagesource/oq_image_ready_filter.h"

const VcapLib::FrameTypeInfoArray& oq_image_ready_filter::supported_types()
{
    namespace st = VcapLib::MediaSubtype;
    static const VcapLib::FrameTypeInfoArray types = {
        VcapLib::FrameTypeInfo(st::RGB64), VcapLib::FrameTypeInfo(st::RGB32), VcapLib::FrameTypeInfo(st::RGB24),
        VcapLib::FrameTypeInfo(st::Y16),   VcapLib::FrameTypeInfo(st::Y800),
    };
    return types;
}

bool oq_image_ready_filter::output_types(const VcapLib::FrameTypeInfo& in, VcapLib::FrameTypeInfoArray& out) const
{
    out = {in};
    return true;
}

bool oq_image_ready_filter::transform(const VcapLib::IFrame& src, VcapLib::IFrame&)
{
    // Calling an empty std::function throws std::bad_function_call, so a frame that arrives with
    // nothing bound is skipped.
    if (frame)
        frame(src);
    return false;
}

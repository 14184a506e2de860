#pragma once

// What the camera source knows of the capture library's media subtypes: the bytes one pixel
// takes, the image type frames of the subtype arrive as, and their row order.

#include "imagetypes/image_types.h"
#include "vcaplib/guid.h"

#include <cstdint>

struct oq_subtype_info {
    VcapLib::GUID subtype;
    int32_t bytes_per_pixel;         // 0 for a subtype the table does not know
    cvn_imagesource::image_type type; // UNKNOWN for every subtype but the five the source takes
    bool bottom_up;                  // the uncompressed RGB subtypes and 64-bit RGB
};

// The row of the subtype; a subtype without a row answers {0, UNKNOWN, top-down}.
const oq_subtype_info& subtype_info(const VcapLib::GUID& subtype);

inline cvn_imagesource::image_type subtype_to_image_type(const VcapLib::GUID& subtype)
{
    return subtype_info(subtype).type;
}

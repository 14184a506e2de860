#include "imagesource/oq_subtype_table.h"

namespace {

namespace st = VcapLib::MediaSubtype;
using namespace cvn_imagesource;

constexpr oq_subtype_info table[] = {
    {st::RGB32, 4, RGB32, true}, {st::RGB24, 3, RGB24, true}, {st::RGB565, 2, UNKNOWN, true},
    {st::RGB555, 2, UNKNOWN, true}, {st::RGB8, 1, UNKNOWN, true}, {st::UYVY, 2, UNKNOWN, false},
    {st::Y800, 1, MONO8, false}, {st::Y8, 1, UNKNOWN, false}, {st::YGB1, 2, UNKNOWN, false},
    {st::YGB0, 2, UNKNOWN, false}, {st::BY8, 1, UNKNOWN, false}, {st::Y16, 2, MONO16, false},
    {st::RGB64, 8, RGB64, true},
};

constexpr oq_subtype_info unknown{{}, 0, UNKNOWN, false};

} // namespace

const oq_subtype_info& subtype_info(const VcapLib::GUID& subtype)
{
    for (const auto& row : table)
        if (row.subtype == subtype)
            return row;
    return unknown;
}

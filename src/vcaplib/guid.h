#pragma once

// Identifiers of the capture library: a 128-bit GUID in the usual Data1-Data4 layout, and the
// media subtypes that name the pixel layout of a frame type.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace VcapLib {

struct GUID {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};

    // Data1, Data2 and Data3 as unsigned numbers, then the eight bytes of Data4 in order.
    friend constexpr auto operator<=>(const GUID&, const GUID&) = default;
    friend constexpr bool operator==(const GUID&, const GUID&) = default;
};

// A four-character code as the little-endian 32-bit number the media subtypes carry.
constexpr uint32_t make_fourcc(char a, char b, char c, char d)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

// The media subtype of a four-character code: the code as Data1, followed by
// -0000-0010-8000-00AA00389B71.
constexpr GUID fourcc_subtype(uint32_t fourcc)
{
    return GUID{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

// True for a subtype of the four-character-code pattern.
constexpr bool is_fourcc_subtype(const GUID& subtype)
{
    return fourcc_subtype(subtype.Data1) == subtype;
}

namespace MediaSubtype {
// The uncompressed RGB subtypes (rows stored bottom-up, blue first).
inline constexpr GUID RGB32{0xe436eb7e, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr GUID RGB24{0xe436eb7d, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr GUID RGB565{0xe436eb7b, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr GUID RGB555{0xe436eb7c, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr GUID RGB8{0xe436eb7a, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
// Four-character-code subtypes.
inline constexpr GUID RGB64 = fourcc_subtype(make_fourcc('R', 'G', 'B', '6')); // 16-bit B, G, R, A
inline constexpr GUID Y800 = fourcc_subtype(make_fourcc('Y', '8', '0', '0'));  // 8-bit grey
inline constexpr GUID Y16 = fourcc_subtype(make_fourcc('Y', '1', '6', ' '));   // 16-bit grey
inline constexpr GUID Y8 = fourcc_subtype(make_fourcc('Y', '8', ' ', ' '));
inline constexpr GUID UYVY = fourcc_subtype(make_fourcc('U', 'Y', 'V', 'Y'));
inline constexpr GUID YGB0 = fourcc_subtype(make_fourcc('Y', 'G', 'B', '0'));
inline constexpr GUID YGB1 = fourcc_subtype(make_fourcc('Y', 'G', 'B', '1'));
inline constexpr GUID BY8 = fourcc_subtype(make_fourcc('B', 'Y', '8', ' '));
} // namespace MediaSubtype

// The name a format name starts with: "RGB32", "RGB24", "RGB64" ... for the RGB subtypes, the
// four characters without trailing blanks for other four-character codes ("Y800", "Y16"), and
// the GUID in registry form for anything else.
std::string subtype_name(const GUID& subtype);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hexadecimal.
std::string to_string(const GUID& guid);
// The GUID of a text in that registry form (either case); nothing for any other text.
std::optional<GUID> guid_from_text(std::string_view text);

} // namespace VcapLib

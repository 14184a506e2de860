// dodadar-probe gl [--format TYPE] [--fill R,G,B] [--expect R,G,B]: draws a uniform field of a
// pixel format through the OpenGL back-end, uploaded through a pixel buffer as live frames are,
// and prints the colour at its centre. Runs on Qt's xcb platform unless QT_QPA_PLATFORM names
// another.

#include "probe_command.h"

#include "gx/image.h"
#include "gx/opengl/gl_context.h"
#include "gx/opengl/gl_graphics.h"
#include "gx/opengl/gl_image_uniforms.h"
#include "gx/opengl/gl_offscreen_context.h"
#include "gx/opengl/gl_pixel_buffer.h"
#include "imageutil/image_util.h"

#include <GL/glew.h>
#include <QtGui/QGuiApplication>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

using cvngx::PixelFormat;
using Rgb = std::array<int, 3>;

// Must stay even: a packed row stores pixels in pairs, YUY2 shares its colour between two pixels,
// and a mosaic repeats every two.
constexpr int32_t FieldSize = 64;

struct FormatName {
    const char* name;
    PixelFormat format;
};

// The names --format accepts; a format without a row here cannot be asked for.
constexpr FormatName kFormats[] = {
    {"RGB24", cvngx::PixelFormat_RGB24},
    {"RGB32", cvngx::PixelFormat_RGB32},
    {"RGB64", cvngx::PixelFormat_RGB64},
    {"MONO8", cvngx::PixelFormat_MONO8},
    {"RGGB8", cvngx::PixelFormat_RGGB8},
    {"GRBG8", cvngx::PixelFormat_GRBG8},
    {"GBRG8", cvngx::PixelFormat_GBRG8},
    {"BGGR8", cvngx::PixelFormat_BGGR8},
    {"MONO16", cvngx::PixelFormat_MONO16},
    {"RGGB16", cvngx::PixelFormat_RGGB16},
    {"GRBG16", cvngx::PixelFormat_GRBG16},
    {"GBRG16", cvngx::PixelFormat_GBRG16},
    {"BGGR16", cvngx::PixelFormat_BGGR16},
    {"YUY2", cvngx::PixelFormat_YUY2},
    {"MONO12_PACKED", cvngx::PixelFormat_MONO12_PACKED},
    {"MONO12_PACKED_ALT", cvngx::PixelFormat_MONO12_PACKED_ALT},
    {"RGGB12_PACKED", cvngx::PixelFormat_RGGB12_PACKED},
    {"GRBG12_PACKED", cvngx::PixelFormat_GRBG12_PACKED},
    {"GBRG12_PACKED", cvngx::PixelFormat_GBRG12_PACKED},
    {"BGGR12_PACKED", cvngx::PixelFormat_BGGR12_PACKED},
    {"RGGB12_PACKED_ALT", cvngx::PixelFormat_RGGB12_PACKED_ALT},
    {"GRBG12_PACKED_ALT", cvngx::PixelFormat_GRBG12_PACKED_ALT},
    {"GBRG12_PACKED_ALT", cvngx::PixelFormat_GBRG12_PACKED_ALT},
    {"BGGR12_PACKED_ALT", cvngx::PixelFormat_BGGR12_PACKED_ALT},
};

PixelFormat parseFormat(const std::string& name)
{
    for (const auto& f : kFormats)
        if (name == f.name)
            return f.format;
    throw std::invalid_argument("--format must be a pixel format (RGB24, RGB32, RGB64, MONO8, RGGB8 ... YUY2, "
                                "MONO12_PACKED ...), not \"" + name + "\"");
}

// Reads three numbers divided by single commas. Blanks are not skipped, so "200, 120,40" is
// refused.
Rgb parseColour(const std::string& text, const char* option)
{
    Rgb colour{};
    const char* p = text.data();
    const char* end = text.data() + text.size();
    for (size_t i = 0; i < 3; ++i) {
        const auto [next, error] = std::from_chars(p, end, colour[i]);
        // The first two numbers must be followed by a comma and the third by the end of the text,
        // which refuses both "1,2" and "1,2,3,4". The end is tested before the character is read.
        const bool separated = i == 2 ? next == end : next != end && *next == ',';
        if (error != std::errc() || colour[i] < 0 || colour[i] > 255 || !separated)
            throw std::invalid_argument(std::string(option) + " must be R,G,B with values from 0 to 255, not \"" +
                                        text + "\"");
        p = next + 1;
    }
    return colour;
}

bool isGrey(PixelFormat f)
{
    return f == cvngx::PixelFormat_MONO8 || f == cvngx::PixelFormat_MONO16 || f == cvngx::PixelFormat_MONO12_PACKED ||
        f == cvngx::PixelFormat_MONO12_PACKED_ALT;
}

// Relies on the order of the enumeration: the formats from MONO12_PACKED on are taken as packed,
// apart from Invalid. A new unpacked format placed after it would be given the wrong row length.
bool isPacked(PixelFormat f) { return f >= cvngx::PixelFormat_MONO12_PACKED && f != cvngx::PixelFormat_Invalid; }

// The mosaic formats of this layout are taken as the last in the enumeration; the grey one lies
// before them and is named separately. Meant for formats that isPacked has accepted.
bool packedLowFirst(PixelFormat f)
{
    return f == cvngx::PixelFormat_MONO12_PACKED_ALT || f >= cvngx::PixelFormat_RGGB12_PACKED_ALT;
}

// Bytes in one row of the field, without padding. Two 12-bit samples share three bytes, so a
// packed row has 64 * 3 / 2 = 96 bytes, and a format not listed takes one byte per pixel.
int32_t rowBytes(PixelFormat f)
{
    switch (f) {
    case cvngx::PixelFormat_RGB24:
        return FieldSize * 3;
    case cvngx::PixelFormat_RGB32:
        return FieldSize * 4;
    case cvngx::PixelFormat_RGB64:
        return FieldSize * 8;
    case cvngx::PixelFormat_MONO16:
    case cvngx::PixelFormat_RGGB16:
    case cvngx::PixelFormat_GRBG16:
    case cvngx::PixelFormat_GBRG16:
    case cvngx::PixelFormat_BGGR16:
    case cvngx::PixelFormat_YUY2:
        return FieldSize * 2;
    default:
        return isPacked(f) ? FieldSize * 3 / 2 : FieldSize;
    }
}

// The weights add up to 1, so a grey fill keeps its value. The default fill 200,120,40 gives
// 134.8, rounded to 135.
int luma(const Rgb& c) { return int(std::lround(0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2])); }

// The limits are long because lround returns long and clamp needs one type for all three
// arguments.
uint8_t byteOf(double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

// The sample of the fill at (x, y) for grey and mosaic formats, 0 to 255.
int sampleOf(PixelFormat f, const Rgb& fill, int32_t x, int32_t y)
{
    if (isGrey(f))
        return luma(fill);
    // The format must be a mosaic here, since the result is dereferenced without a test; grey ones
    // have returned above.
    const auto red = *cvngx::OpenGL::firstRed(f);
    // Only the parity counts. With the first red at (1, 0), pixel (1, 0) gives 0,0 and is red, (0,
    // 1) gives 1,1 and is blue, and the mixed cases are green.
    const int cx = (x + int(red.x)) & 1;
    const int cy = (y + int(red.y)) & 1;
    return fill[cx == 0 && cy == 0 ? 0 : (cx == 1 && cy == 1 ? 2 : 1)];
}

// One row of the uniform field of the fill in the format's bytes; returns what the field should
// look like on screen.
Rgb writeRow(PixelFormat f, const Rgb& fill, int32_t y, uint8_t* row)
{
    // Copies the two bytes in the machine's own order, without requiring the row pointer to be
    // aligned for 16 bits.
    auto put16 = [](uint8_t* p, int v) {
        const auto w = uint16_t(v);
        std::memcpy(p, &w, 2);
    };
    switch (f) {
    case cvngx::PixelFormat_RGB24:
    case cvngx::PixelFormat_RGB32:
        for (int32_t x = 0; x < FieldSize; ++x) {
            uint8_t* p = row + x * (f == cvngx::PixelFormat_RGB24 ? 3 : 4);
            // Blue comes first in memory, so the fill is written from its last component to its
            // first.
            p[0] = uint8_t(fill[2]);
            p[1] = uint8_t(fill[1]);
            p[2] = uint8_t(fill[0]);
            if (f == cvngx::PixelFormat_RGB32)
                p[3] = 255;
        }
        return fill;
    case cvngx::PixelFormat_RGB64:
        for (int32_t x = 0; x < FieldSize; ++x) {
            // Multiplying by 257 repeats the byte in both halves and maps 255 to 65535: 200
            // becomes 51400, which is 0xC8C8.
            put16(row + x * 8, fill[2] * 257);
            put16(row + x * 8 + 2, fill[1] * 257);
            put16(row + x * 8 + 4, fill[0] * 257);
            put16(row + x * 8 + 6, 0);
        }
        return fill;
    case cvngx::PixelFormat_YUY2: {
        // For 200,120,40 the luma is 135, u is (40 - 135) / 1.732446 + 128, rounded to 73, and v
        // is (200 - 135) / 1.370705 + 128, rounded to 175.
        const int yy = luma(fill);
        const uint8_t u = byteOf((fill[2] - yy) / 1.732446 + 128);
        const uint8_t v = byteOf((fill[0] - yy) / 1.370705 + 128);
        // Two pixels take four bytes, each with its own luma and both with the same u and v.
        for (int32_t x = 0; x < FieldSize; x += 2) {
            const uint8_t pair[] = {uint8_t(yy), u, uint8_t(yy), v};
            std::memcpy(row + x * 2, pair, 4);
        }
        uint8_t rgba[4];
        // The expected colour is computed back from the rounded and clamped bytes, so what the
        // encoding loses is not counted as a drawing error.
        ImageUtil::yuvToRgba(uint8_t(yy), u, v, rgba);
        return {rgba[0], rgba[1], rgba[2]};
    }
    default:
        break;
    }
    // YUY2 has the same row length but has already returned, so two bytes per pixel mean a 16-bit
    // sample here.
    const bool sixteen = rowBytes(f) == FieldSize * 2;
    for (int32_t x = 0; x < FieldSize; ++x) {
        const int s = sampleOf(f, fill, x, y);
        if (isPacked(f)) {
            // The even pixel before this one has already written both samples of the pair.
            if (x % 2)
                continue;
            // Widens 8 bits to 12 and lands in the middle of the 16 values that share the same
            // upper byte: 200 becomes 3208, or 0xC88. The largest result, 4088, still fits in 12
            // bits.
            const int a = s * 16 + 8;
            const int b = sampleOf(f, fill, x + 1, y) * 16 + 8;
            uint8_t* p = row + x / 2 * 3;
            // The layouts differ in the first sample. For a = 0xC88 and b = 0x788 this branch
            // writes 88 8C and the other C8 88; the third byte is 78 in both.
            if (packedLowFirst(f)) {
                p[0] = uint8_t(a & 0xFF);
                p[1] = uint8_t((a >> 8) | ((b & 0xF) << 4));
            } else {
                p[0] = uint8_t(a >> 4);
                p[1] = uint8_t((a & 0xF) | ((b & 0xF) << 4));
            }
            p[2] = uint8_t(b >> 4);
        } else if (sixteen) {
            put16(row + x * 2, s * 257);
        } else {
            row[x] = uint8_t(s);
        }
    }
    // A mosaic row holds one component per pixel, yet the field should show the full fill once the
    // colours are rebuilt.
    return isGrey(f) ? Rgb{luma(fill), luma(fill), luma(fill)} : fill;
}

std::string text(const Rgb& c)
{
    return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
}

int run_gl(const probe::Args& args)
{
    if (!probe::positionals(args).empty())
        throw std::invalid_argument("takes no file (usage: gl [--format TYPE] [--fill R,G,B] [--expect R,G,B])");
    const std::string formatName = probe::option_value(args, "--format", "RGB24");
    const PixelFormat format = parseFormat(formatName);
    const Rgb fill = parseColour(probe::option_value(args, "--fill", "200,120,40"), "--fill");
    const std::string expectText = probe::option_value(args, "--expect", "");
    // Without --expect this stays empty and the colour that writeRow returns is used.
    const std::optional<Rgb> asked =
        expectText.empty() ? std::nullopt : std::optional(parseColour(expectText, "--expect"));

    // The final 0 keeps a value that is already set.
    setenv("QT_QPA_PLATFORM", "xcb", 0);
    // Qt ends the process when xcb finds no X server: say why instead.
    if (std::strcmp(std::getenv("QT_QPA_PLATFORM"), "xcb") == 0 && !std::getenv("DISPLAY"))
        throw std::runtime_error("no X display (DISPLAY is not set); run under an X server, e.g. xvfb-run -a");
    // QGuiApplication keeps references to argc and argv, so they must live at least as long as it
    // does.
    static int argc = 1;
    static char name[] = "dodadar-probe";
    static char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);

    // The order matters: the application must exist before the context, and the context before the
    // driver and the first GL call. They are destroyed in reverse.
    cvngx::OpenGL::OffscreenContext surface(FieldSize, FieldSize);
    cvngx::OpenGL::glGraphics driver;
    const auto context = cvngx::OpenGL::describeCurrentContext();
    std::printf("renderer: %s\n", driver.name().c_str());
    std::printf("version: %s\n", reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    std::printf("profile: %d.%d %s\n", context.majorVersion, context.minorVersion, context.profile.c_str());

    const int32_t stride = rowBytes(format);
    cvngx::OpenGL::Pixelbuffer buffer(FieldSize, FieldSize, stride, format, 0);
    uint8_t* bytes = buffer.lock();
    Rgb expected{};
    // Each row is written with its own y because mosaic rows alternate. The returned colour is the
    // same for all rows, so keeping the last one is enough.
    for (int32_t y = 0; y < FieldSize; ++y)
        expected = writeRow(format, fill, y, bytes + size_t(y) * size_t(stride));
    // Writing ends here, before the image takes its pixels from the buffer.
    buffer.unlock();
    if (asked)
        expected = *asked;

    driver.beginPaint(surface.framebuffer());
    driver.setViewport(0, 0, FieldSize, FieldSize);
    driver.setClip(0, 0, FieldSize, FieldSize);
    // On black, a field that was not drawn shows up as a wrong centre unless the expected colour
    // is itself nearly black.
    driver.clear(0, 0, 0);
    auto image = driver.createSharedImage(FieldSize, FieldSize, format, cvngx::DefaultImageFlags);
    image->upload(&buffer, 0);
    // White and full opacity, so that the centre can be compared with the fill directly.
    driver.setColor(255, 255, 255);
    driver.setOpacity(1);
    driver.drawImage(image.get(), 0, 0);
    // Drawing is finished before the pixel is read back.
    driver.finish();
    // The middle, (32, 32), lies far from the borders, where missing neighbours could affect a
    // rebuilt mosaic colour.
    const auto centre = surface.pixel(FieldSize / 2, FieldSize / 2);
    const Rgb shown{centre[0], centre[1], centre[2]};
    std::printf("format: %s %dx%d\n", formatName.c_str(), FieldSize, FieldSize);
    std::printf("centre: %s\n", text(shown).c_str());
    std::printf("expected: %s\n", text(expected).c_str());
    for (size_t i = 0; i < 3; ++i) {
        // Each component is judged separately: for an expected 200, the values 198 to 202 pass and
        // 203 fails.
        if (std::abs(shown[i] - expected[i]) > 2) {
            std::fprintf(stderr, "dodadar-probe gl: the centre %s is more than 2 off %s\n", text(shown).c_str(),
                         text(expected).c_str());
            return probe::kFailed;
        }
    }
    return 0;
}

const probe::ProbeCommand gl_command{"gl", "[--format TYPE] [--fill R,G,B] [--expect R,G,B]",
    "Prints the OpenGL renderer, version and profile, draws a uniform field of the pixel format (default RGB24; "
    "grey formats take the fill's luma) uploaded through a pixel buffer, and prints its centre colour; fails when "
    "a component is more than 2 off the expected colour (default: what the fill should show).",
    &run_gl};

} // namespace

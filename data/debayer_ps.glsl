// Pictures of every pixel format in colour, multiplied by the vertex colour. The loader puts
// "#version 330" and "#define DEBAYER_FILTERING_ENABLED" in front of this text, and the driver
// one of the family lines below: it builds one program per family, because processors that run
// every branch of a shader (Mesa's llvmpipe does) would otherwise make each format pay for the
// work of all. Without a family line the program draws every format.
//
//   IMAGE_COLOUR   1 RGB24: RGB texels holding blue, green, red
//                  2 RGB32: RGBA texels holding blue, green, red, alpha; the alpha is drawn
//                    (glyph pages are white with their coverage in alpha)
//                  3 RGB64: RGBA texels of 16 bits holding blue, green, red and a fourth value
//                    that is not alpha: the picture is opaque
//                  4, 9 grey: luminance texels of 8 or 16 bits
//   IMAGE_YUV      14 YUY2: RGBA texels holding Y0, U, Y1, V of two neighbouring pixels
//   IMAGE_MOSAIC   5-8, 10-13: Bayer mosaics (RGGB, GRBG, GBRG, BGGR) of 8 or 16 bits,
//                  luminance texels
//   IMAGE_PACKED   12 bits packed, one luminance texel per byte, three bytes for two pixels.
//                  15 (grey) and 18-21 (mosaics RGGB, GRBG, GBRG, BGGR): bits 11-4 of the first
//                  pixel; the first pixel's bits 3-0 in bits 3-0 and the second pixel's bits 3-0
//                  in bits 7-4; bits 11-4 of the second pixel.
//                  16 (grey) and 22-25 (mosaics as above), least significant first: bits 7-0 of
//                  the first pixel; its bits 11-8 in bits 3-0 and the second pixel's bits 3-0 in
//                  bits 7-4; bits 11-4 of the second pixel.
//
// The colour formats are sampled by the texture unit (nearest or linear, as the driver sets
// it). The others are read texel by texel at the pixel under the fragment, which needs _width
// and _height. Mosaics are demosaiced bilinearly: each missing colour is the mean of the nearest
// samples of that colour (four, or two); outside the picture the mosaic is mirrored.

#if !defined(IMAGE_COLOUR) && !defined(IMAGE_YUV) && !defined(IMAGE_MOSAIC) && !defined(IMAGE_PACKED)
#define IMAGE_COLOUR
#define IMAGE_YUV
#define IMAGE_MOSAIC
#define IMAGE_PACKED
#endif

in vec2 v_TexCoord;
in vec4 v_Color;

out vec4 fragColor;

uniform sampler2D u_Image;
uniform int _pixelformat;
uniform vec2 _firstRed;
uniform float _width;
uniform float _height;

ivec2 imageSize()
{
    return max(ivec2(int(_width), int(_height)), ivec2(1));
}

// The pixel under the fragment.
ivec2 pixelPosition()
{
    return clamp(ivec2(floor(v_TexCoord * vec2(imageSize()))), ivec2(0), imageSize() - 1);
}

// A position outside the picture mirrored back in, keeping its place in the mosaic.
int mirrored(int v, int n)
{
    if (v < 0)
        v = -v;
    if (v > n - 1)
        v = 2 * (n - 1) - v;
    return clamp(v, 0, n - 1);
}

ivec2 inside(ivec2 p)
{
    ivec2 size = imageSize();
    return ivec2(mirrored(p.x, size.x), mirrored(p.y, size.y));
}

#if defined(IMAGE_PACKED)
bool lowFirst()
{
    return _pixelformat == 16 || _pixelformat >= 22;
}

int packedByte(int x, int y)
{
    int last = textureSize(u_Image, 0).x - 1;
    return int(texelFetch(u_Image, ivec2(min(x, last), y), 0).r * 255.0 + 0.5);
}

// The 12-bit sample of a pixel inside the picture, from the two bytes that hold it: the first
// two of its group for the first pixel, the last two for the second.
float packedSample(ivec2 p)
{
    bool second = (p.x & 1) == 1;
    int at = (p.x / 2) * 3 + (second ? 1 : 0);
    int a = packedByte(at, p.y);
    int b = packedByte(at + 1, p.y);
    int first = lowFirst() ? (a | ((b & 15) << 8)) : ((a << 4) | (b & 15));
    return float(second ? ((a >> 4) | (b << 4)) : first) / 4095.0;
}
#endif

// The texel of a pixel of an 8 or 16-bit mosaic, sampled at its centre (the driver samples the
// textures of these families with nearest filtering). On Mesa's llvmpipe the texture unit's
// path measured faster than texelFetch.
float mosaicTexel(ivec2 p)
{
    return texture(u_Image, (vec2(p) + 0.5) / vec2(imageSize())).r;
}

// One sample (0 to 1) of a mosaic at a pixel inside it.
float mosaicSample(ivec2 p)
{
#if defined(IMAGE_PACKED) && defined(IMAGE_MOSAIC)
    if (_pixelformat >= 15)
        return packedSample(p);
    return mosaicTexel(p);
#elif defined(IMAGE_PACKED)
    return packedSample(p);
#else
    return mosaicTexel(p);
#endif
}

#if defined(IMAGE_MOSAIC) || defined(IMAGE_PACKED)
vec3 demosaiced(ivec2 p)
{
    float c = mosaicSample(p);
    float left = mosaicSample(inside(p + ivec2(-1, 0)));
    float right = mosaicSample(inside(p + ivec2(1, 0)));
    float up = mosaicSample(inside(p + ivec2(0, -1)));
    float down = mosaicSample(inside(p + ivec2(0, 1)));
    float diagonal = (mosaicSample(inside(p + ivec2(-1, -1))) + mosaicSample(inside(p + ivec2(1, -1))) +
                      mosaicSample(inside(p + ivec2(-1, 1))) + mosaicSample(inside(p + ivec2(1, 1)))) * 0.25;
    float cross = (left + right + up + down) * 0.25;
    float across = (left + right) * 0.5;
    float along = (up + down) * 0.5;
    // The pixel's place in its cell, counted from the red sample.
    ivec2 red = ivec2(_firstRed);
    ivec2 cell = ivec2((p.x + red.x) & 1, (p.y + red.y) & 1);
    if (cell.x == 0 && cell.y == 0)
        return vec3(c, cross, diagonal);
    if (cell.x == 1 && cell.y == 1)
        return vec3(diagonal, cross, c);
    if (cell.y == 0)
        return vec3(across, c, along); // green between reds in a red row
    return vec3(along, c, across);     // green between blues in a blue row
}
#endif

#if defined(IMAGE_YUV)
// 4:2:2 YUV with the coefficients of the processor's conversion, truncated.
vec3 yuy2(ivec2 p)
{
    int last = textureSize(u_Image, 0).x - 1;
    vec4 t = floor(texelFetch(u_Image, ivec2(min(p.x / 2, last), p.y), 0) * 255.0 + 0.5);
    float y = (p.x & 1) == 1 ? t.b : t.r;
    float u = t.g - 128.0;
    float v = t.a - 128.0;
    vec3 rgb = vec3(v * 1.370705 + y, (y - v * 0.698001) - u * 0.337633, u * 1.732446 + y);
    return floor(clamp(rgb, 0.0, 255.0)) / 255.0;
}
#endif

vec4 colour()
{
    int f = _pixelformat;
#if defined(IMAGE_COLOUR)
    if (f <= 4 || f == 9) {
        vec4 t = texture(u_Image, v_TexCoord);
        if (f == 2)
            return t.bgra;
        return vec4(f == 4 || f == 9 ? t.rrr : t.bgr, 1.0);
    }
#endif
#if defined(IMAGE_YUV)
    if (f == 14)
        return vec4(yuy2(pixelPosition()), 1.0);
#endif
#if defined(IMAGE_PACKED)
    if (f == 15 || f == 16)
        return vec4(vec3(packedSample(pixelPosition())), 1.0);
#endif
#if defined(IMAGE_MOSAIC) || defined(IMAGE_PACKED)
    return vec4(demosaiced(pixelPosition()), 1.0);
#else
    return vec4(0.0, 0.0, 0.0, 1.0);
#endif
}

void main()
{
    fragColor = colour() * v_Color;
}

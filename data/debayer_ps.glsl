// Every pixel format of the drawing layer in colour, multiplied by the vertex colour. The
// loader puts "#version 330" and "#define DEBAYER_FILTERING_ENABLED" in front of this text.
//
// The texture holds the picture's bytes as they came (one texture, its height the picture's):
//   1  RGB24          RGB texels holding blue, green, red
//   2  RGB32          RGBA texels holding blue, green, red, alpha; the alpha is drawn (glyph
//                     pages are white with their coverage in alpha)
//   3  RGB64          RGBA texels of 16 bits holding blue, green, red and a fourth value that
//                     is not alpha: the picture is opaque
//   4, 9              grey, luminance texels of 8 or 16 bits
//   5-8, 10-13        Bayer mosaics of 8 or 16 bits (RGGB, GRBG, GBRG, BGGR), luminance texels
//   14 YUY2           RGBA texels holding Y0, U, Y1, V of two neighbouring pixels
//   15, 18-21         12 bits packed, one luminance texel per byte, three bytes for two pixels:
//                     bits 11-4 of the first pixel; the first pixel's bits 3-0 in bits 3-0 and
//                     the second pixel's bits 3-0 in bits 7-4; bits 11-4 of the second pixel.
//                     15 is grey, 18-21 are mosaics in the order RGGB, GRBG, GBRG, BGGR
//   16, 22-25         12 bits packed, least significant first: bits 7-0 of the first pixel; its
//                     bits 11-8 in bits 3-0 and the second pixel's bits 3-0 in bits 7-4; bits
//                     11-4 of the second pixel. 16 is grey, 22-25 mosaics as above
// The formats from 5 on are read texel by texel at whole pixels and need _width and _height.
// Mosaics are demosaiced bilinearly: each missing colour is the mean of the nearest samples of
// that colour (four, or two).

in vec2 v_TexCoord;
in vec4 v_Color;

out vec4 fragColor;

uniform sampler2D u_Image;
uniform int _pixelformat;
uniform vec2 _firstRed;
uniform float _width;
uniform float _height;
uniform float _filterMode;

ivec2 imageSize()
{
    return max(ivec2(int(_width), int(_height)), ivec2(1));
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

int packedByte(int x, int y)
{
    int last = textureSize(u_Image, 0).x - 1;
    return int(texelFetch(u_Image, ivec2(min(x, last), y), 0).r * 255.0 + 0.5);
}

// One sample (0 to 1) of a grey or mosaic picture at a pixel inside it.
float sampleAt(ivec2 p)
{
    int f = _pixelformat;
    if (f < 15)
        return texelFetch(u_Image, p, 0).r;
    int base = (p.x / 2) * 3;
    int b0 = packedByte(base, p.y);
    int b1 = packedByte(base + 1, p.y);
    int b2 = packedByte(base + 2, p.y);
    bool second = (p.x & 1) == 1;
    int value;
    if (f == 16 || f >= 22)
        value = second ? ((b1 >> 4) | (b2 << 4)) : (b0 | ((b1 & 15) << 8));
    else
        value = second ? ((b2 << 4) | (b1 >> 4)) : ((b0 << 4) | (b1 & 15));
    return float(value) / 4095.0;
}

bool isMosaic(int f)
{
    return (f >= 5 && f <= 8) || (f >= 10 && f <= 13) || f >= 18;
}

vec3 demosaiced(ivec2 p)
{
    float c = sampleAt(p);
    float left = sampleAt(inside(p + ivec2(-1, 0)));
    float right = sampleAt(inside(p + ivec2(1, 0)));
    float up = sampleAt(inside(p + ivec2(0, -1)));
    float down = sampleAt(inside(p + ivec2(0, 1)));
    float diagonal = (sampleAt(inside(p + ivec2(-1, -1))) + sampleAt(inside(p + ivec2(1, -1))) +
                      sampleAt(inside(p + ivec2(-1, 1))) + sampleAt(inside(p + ivec2(1, 1)))) * 0.25;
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

// The colour of 4:2:2 YUV with the coefficients of the processor's conversion, truncated.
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

vec4 pixelColour(ivec2 p)
{
    int f = _pixelformat;
    if (f == 14)
        return vec4(yuy2(p), 1.0);
    if (isMosaic(f))
        return vec4(demosaiced(p), 1.0);
    return vec4(vec3(sampleAt(p)), 1.0);
}

// The formats read texel by texel: the pixel under the fragment, or with linear filtering of a
// magnified picture the four nearest pixels blended, as the texture unit does for the others.
vec4 pixelSpaceColour()
{
    vec2 position = v_TexCoord * vec2(imageSize());
#ifdef DEBAYER_FILTERING_ENABLED
    vec2 footprint = fwidth(position);
    if (_filterMode > 0.5 && max(footprint.x, footprint.y) < 0.999) {
        vec2 q = position - 0.5;
        vec2 f = fract(q);
        ivec2 i = ivec2(floor(q));
        vec4 top = mix(pixelColour(inside(i)), pixelColour(inside(i + ivec2(1, 0))), f.x);
        vec4 bottom = mix(pixelColour(inside(i + ivec2(0, 1))), pixelColour(inside(i + ivec2(1, 1))), f.x);
        return mix(top, bottom, f.y);
    }
#endif
    return pixelColour(inside(ivec2(floor(position))));
}

void main()
{
    int f = _pixelformat;
    vec4 colour;
    if (f == 1 || f == 3)
        colour = vec4(texture(u_Image, v_TexCoord).bgr, 1.0);
    else if (f == 2)
        colour = texture(u_Image, v_TexCoord).bgra;
    else if (f == 4 || f == 9)
        colour = vec4(texture(u_Image, v_TexCoord).rrr, 1.0);
    else
        colour = pixelSpaceColour();
    fragColor = colour * v_Color;
}

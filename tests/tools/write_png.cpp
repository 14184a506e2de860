// Writes a small RGB test picture: write_png PATH WIDTH HEIGHT.

#include <stb_image_write.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

// Fills a small gradient and writes it to PATH as a PNG, exiting with 0 on success, 1 when writing
// fails and 2 for unusable arguments.
int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: write_png PATH WIDTH HEIGHT\n");
        return 2;
    }
    const int width = std::atoi(argv[2]);
    const int height = std::atoi(argv[3]);
    if (width < 1 || height < 1)
        return 2;
    std::vector<unsigned char> rgb;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            rgb.insert(rgb.end(), {static_cast<unsigned char>(x * 4), static_cast<unsigned char>(y * 5), 128});
    return stbi_write_png(argv[1], width, height, 3, rgb.data(), width * 3) ? 0 : 1;
}

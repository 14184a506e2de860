#include "imagesource/pnm_reader.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace CVN {

namespace {

[[noreturn]] void unreadable()
{
    throw std::runtime_error("File does not exist.");
}

// Counts what it takes; past the end it gives 0, as the image library's reader does.
class counting_reader {
public:
    explicit counting_reader(std::FILE* file) : file_(file) {}

    char next()
    {
        const int c = std::fgetc(file_);
        if (c == EOF)
            return 0;
        ++taken_;
        return static_cast<char>(c);
    }
    // The library's test: true once the last byte has been taken.
    bool at_end()
    {
        const int c = std::fgetc(file_);
        if (c == EOF)
            return true;
        std::ungetc(c, file_);
        return false;
    }
    uint64_t taken() const { return taken_; }

private:
    std::FILE* file_;
    uint64_t taken_ = 0;
};

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void skip_blanks(counting_reader& in, char& c)
{
    for (;;) {
        while (!in.at_end() && is_blank(c))
            c = in.next();
        if (in.at_end() || c != '#')
            break;
        while (!in.at_end() && c != '\n' && c != '\r')
            c = in.next();
    }
}

uint64_t read_number(counting_reader& in, char& c)
{
    uint64_t value = 0;
    while (!in.at_end() && c >= '0' && c <= '9') {
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
            unreadable();
        c = in.next();
    }
    return value;
}

} // namespace

std::optional<pnm_header> read_pnm_header(std::FILE* file)
{
    std::rewind(file);
    counting_reader in(file);
    const char p = in.next();
    const char t = in.next();
    if (p != 'P' || (t != '5' && t != '6')) {
        std::rewind(file);
        return std::nullopt;
    }
    pnm_header header;
    header.channels = t == '6' ? 3 : 1;
    char c = in.next();
    skip_blanks(in, c);
    header.width = read_number(in, c);
    skip_blanks(in, c);
    header.height = read_number(in, c);
    skip_blanks(in, c);
    const uint64_t max_value = read_number(in, c);
    // The character that ended the maximum value has been taken: the pixels follow it.
    header.pixels_offset = in.taken();
    std::rewind(file);
    if (header.width == 0 || header.height == 0 || max_value == 0 || max_value > 65535)
        unreadable();
    header.max_value = static_cast<uint32_t>(max_value);
    return header;
}

pnm_picture read_pnm_pixels(std::FILE* file, const pnm_header& header, uint64_t file_size)
{
    const uint64_t bytes_per_sample = header.max_value > 255 ? 2 : 1;
    // Each side is below 2^31, so the sample count stays below 2^63.
    const uint64_t count = header.width * header.height * static_cast<uint64_t>(header.channels);
    if (count > file_size / bytes_per_sample || header.pixels_offset > file_size - count * bytes_per_sample)
        unreadable();

    std::vector<uint8_t> raw(count * bytes_per_sample);
    if (std::fseek(file, static_cast<long>(header.pixels_offset), SEEK_SET) != 0 ||
        std::fread(raw.data(), 1, raw.size(), file) != raw.size())
        unreadable();

    pnm_picture picture;
    picture.width = static_cast<int>(header.width);
    picture.height = static_cast<int>(header.height);
    picture.channels = header.channels;
    picture.samples.resize(count);
    const uint32_t max = header.max_value;
    for (uint64_t i = 0; i < count; ++i) {
        // Most significant byte first; a sample above the maximum counts as the maximum.
        const uint32_t v = bytes_per_sample == 2 ? (uint32_t(raw[2 * i]) << 8) | raw[2 * i + 1] : raw[i];
        picture.samples[i] = max == 255 ? static_cast<uint8_t>(v)
                                        : static_cast<uint8_t>((std::min(v, max) * 255 + max / 2) / max);
    }
    return picture;
}

} // namespace CVN

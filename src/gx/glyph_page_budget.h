#pragma once

#include <cstddef>
#include <cstdint>
#include <list>

namespace cvngx {

class GraphicsDriver;
class ImageFont;

// The memory that the glyph pages of one Graphics' fonts may hold in their atlases. Pages are
// kept in the order of their last use; a new page that takes the total past the limit drops the
// least recently used ones (never itself), which are rendered again when they are needed next.
// Text of many sizes (a script that changes its size at every render) thus costs rendering
// time, not memory without end. Used on the thread of the Graphics, like its fonts.
class GlyphPageBudget {
public:
    explicit GlyphPageBudget(size_t limit) : limit_(limit) {}
    GlyphPageBudget(const GlyphPageBudget&) = delete;
    GlyphPageBudget& operator=(const GlyphPageBudget&) = delete;

    // The bytes the counted atlases hold now, and the limit.
    size_t held() const { return held_; }
    size_t limit() const { return limit_; }

    // A counted page, as its font keeps its place.
    struct Entry {
        ImageFont* font;
        uint32_t page;
        size_t bytes;
    };
    using Entries = std::list<Entry>;

private:
    friend class ImageFont;

    Entries::iterator add(ImageFont* font, uint32_t page, size_t bytes);
    void use(Entries::iterator entry);
    void remove(Entries::iterator entry);
    // Drops the least recently used pages other than `keep` while the total is past the limit.
    // The driver draws what it still holds of them first.
    void trim(GraphicsDriver& driver, Entries::iterator keep);

    Entries entries_; // most recently used first
    size_t held_ = 0;
    size_t limit_;
};

} // namespace cvngx

/*
 * Counts the bytes of glyph pages in a list ordered by last use and, once the total passes the
 * limit, drops pages from its back by calling into the fonts that own them.
 */
#include "gx/glyph_page_budget.h"

#include "gx/graphics_driver.h"
#include "gx/image_font.h"

namespace cvngx {

GlyphPageBudget::Entries::iterator GlyphPageBudget::add(ImageFont* font, uint32_t page, size_t bytes)
{
    entries_.push_front({font, page, bytes});
    held_ += bytes;
    return entries_.begin();
}

void GlyphPageBudget::use(Entries::iterator entry)
{
    // Splicing relinks the node without copying it, so the iterator stays valid.
    if (entry != entries_.begin())
        entries_.splice(entries_.begin(), entries_, entry);
}

void GlyphPageBudget::remove(Entries::iterator entry)
{
    held_ -= entry->bytes;
    entries_.erase(entry);
}

void GlyphPageBudget::trim(GraphicsDriver& driver, Entries::iterator keep)
{
    bool flushed = false;
    while (held_ > limit_ && !entries_.empty() && std::prev(entries_.end()) != keep) {
        if (!flushed) {
            // A driver that batches its drawing may still refer to the page's image.
            driver.flush();
            flushed = true;
        }
        // Copied because remove destroys the node before the font is told.
        const Entry victim = entries_.back();
        remove(std::prev(entries_.end()));
        victim.font->dropPage(victim.page);
    }
}

} // namespace cvngx

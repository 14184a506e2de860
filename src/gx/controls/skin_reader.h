#pragma once

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "gx/types/color.h"

namespace cvngx {

class GuiContext;
class Style;

// Fills a GUI context's tables from the skin file's JSON object: the sections "fonts",
// "colors" and "styles" in this order, each entry in ascending byte order of its name (so a
// colour may name only colours that sort before it), style keys likewise. Numbers may be
// integers, floating-point values (truncated) or booleans. A value of the wrong type, and a font
// that cannot be loaded, is left out: what it would have set keeps its default, and the
// problem, naming the entry, is noted for the caller to report with the file. Never throws for
// what the file holds.
class SkinReader {
public:
    explicit SkinReader(GuiContext& context) : context_(context) {}
    void read(const nlohmann::json& skin);
    // Applies a style object's keys to the style; "states" fill the named states in turn.
    void applyStyle(Style& style, const nlohmann::json& object, const std::string& where);
    // What was left out, in the order it was met ("\"padding\" of the style 'label' must be an
    // array of numbers").
    const std::vector<std::string>& problems() const { return problems_; }

private:
    void readFonts(const nlohmann::json& fonts);
    void readColors(const nlohmann::json& colors);
    void readStyles(const nlohmann::json& styles);
    void applyStates(Style& style, const nlohmann::json& states, const std::string& what, const std::string& where);
    Color readColor(const nlohmann::json& value, const std::string& where) const;
    // Runs the reading of one value; a wrong type it meets is noted and the value left out.
    template <class Read>
    void keepDefaultOnWrongType(Read read);

    GuiContext& context_;
    std::vector<std::string> problems_;
};

// A colour value: the colour of that name when the table has one; otherwise the text cut into
// pieces of two characters, each read as a hexadecimal number as strtol reads it (blanks and
// a sign first are allowed, reading stops at the first non-digit) with only its low byte kept,
// giving red, green and blue, opaque. Fewer than three pieces or a piece without a digit gives
// UnsetColor: a leading '#' makes a colour unreadable.
Color parseColorValue(const std::string& value, const std::map<std::string, Color>& colors);

} // namespace cvngx

#include "gx/controls/skin_reader.h"

#include "gx/controls/gui_context.h"
#include "gx/controls/style.h"
#include "gx/graphics.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace cvngx {

namespace {

using json = nlohmann::json;

// A value of the wrong type: the reader notes it and leaves the default in its place.
struct WrongType {
    std::string problem;
};

[[noreturn]] void wrongType(const std::string& where, const char* expected)
{
    throw WrongType{where + " must be " + expected};
}

int32_t clampToInt32(double value)
{
    constexpr double lowest = double(std::numeric_limits<int32_t>::min());
    constexpr double highest = double(std::numeric_limits<int32_t>::max());
    if (!(value >= lowest))
        return std::numeric_limits<int32_t>::min();
    if (value >= highest)
        return std::numeric_limits<int32_t>::max();
    return int32_t(std::trunc(value));
}

// Any JSON number, truncated towards zero; a boolean counts as 0 or 1.
int32_t readNumber(const json& value, const std::string& where)
{
    switch (value.type()) {
    case json::value_t::boolean:
        return value.get<bool>() ? 1 : 0;
    case json::value_t::number_integer: {
        const int64_t n = value.get<int64_t>();
        return n < std::numeric_limits<int32_t>::min()   ? std::numeric_limits<int32_t>::min()
               : n > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                         : int32_t(n);
    }
    case json::value_t::number_unsigned: {
        const uint64_t n = value.get<uint64_t>();
        return n > uint64_t(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max() : int32_t(n);
    }
    case json::value_t::number_float:
        return clampToInt32(value.get<double>());
    default:
        wrongType(where, "a number");
    }
}

// The first four numbers of the array; a shorter array leaves the rest 0.
Box readBox(const json& value, const std::string& where)
{
    if (!value.is_array())
        wrongType(where, "an array of numbers");
    int32_t n[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < 4 && i < value.size(); ++i)
        n[i] = readNumber(value[i], where);
    return Box(n[0], n[1], n[2], n[3]);
}

const std::string& readString(const json& value, const std::string& where)
{
    if (!value.is_string())
        wrongType(where, "a string");
    return value.get_ref<const std::string&>();
}

// A section that is absent or null has no entries.
bool isEmptySection(const json& skin, const char* key)
{
    const auto it = skin.find(key);
    return it == skin.end() || it->is_null();
}

} // namespace

Color parseColorValue(const std::string& value, const std::map<std::string, Color>& colors)
{
    if (const auto it = colors.find(value); it != colors.end())
        return it->second;
    uint8_t rgb[3] = {0, 0, 0};
    size_t pieces = 0;
    for (size_t i = 0; i < value.size(); i += 2, ++pieces) {
        const char piece[3] = {value[i], i + 1 < value.size() ? value[i + 1] : '\0', '\0'};
        char* end = nullptr;
        const long number = std::strtol(piece, &end, 16);
        if (end == piece)
            return UnsetColor;
        if (pieces < 3)
            rgb[pieces] = uint8_t(static_cast<unsigned long>(number) & 0xFFu);
    }
    if (pieces < 3)
        return UnsetColor;
    return Color(rgb[0], rgb[1], rgb[2], 255);
}

void SkinReader::read(const json& skin)
{
    if (!skin.is_object()) {
        problems_.push_back("the skin must be a JSON object");
        return;
    }
    if (!isEmptySection(skin, "fonts"))
        readFonts(skin.at("fonts"));
    if (!isEmptySection(skin, "colors"))
        readColors(skin.at("colors"));
    if (!isEmptySection(skin, "styles"))
        readStyles(skin.at("styles"));
}

template <class Read>
void SkinReader::keepDefaultOnWrongType(Read read)
{
    try {
        read();
    } catch (const WrongType& e) {
        problems_.push_back(e.problem);
    }
}

void SkinReader::readFonts(const json& fonts)
{
    if (!fonts.is_object()) {
        problems_.push_back("\"fonts\" must be an object");
        return;
    }
    for (const auto& item : fonts.items()) {
        // Named, not bound: a lambda below takes them.
        const std::string& name = item.key();
        const json& entry = item.value();
        const std::string where = "the font '" + name + "'";
        keepDefaultOnWrongType([&] {
            if (!entry.is_object())
                wrongType(where, "an object with \"size\" and \"file\"");
            const auto size = entry.find("size");
            const auto file = entry.find("file");
            if (size == entry.end() || file == entry.end())
                wrongType(where, "an object with \"size\" and \"file\"");
            const int32_t pixels = readNumber(*size, where + " \"size\"");
            if (pixels < 1)
                wrongType(where + " \"size\"", "1 or more");
            const std::string& fileName = readString(*file, where + " \"file\"");
            // A font that cannot be loaded is left out like a wrong value: the styles that name
            // it find it missing and draw with the default font.
            try {
                context_.fonts_[name] = context_.graphics_->getFont(fileName, uint32_t(pixels));
            } catch (const std::exception& e) {
                throw WrongType{where + " cannot be loaded: " + e.what()};
            }
        });
    }
}

void SkinReader::readColors(const json& colors)
{
    if (!colors.is_object()) {
        problems_.push_back("\"colors\" must be an object");
        return;
    }
    // In name order, each entry already in the table when the next is read.
    for (const auto& item : colors.items()) {
        // Named, not bound: the lambda takes them.
        const std::string& name = item.key();
        const json& value = item.value();
        keepDefaultOnWrongType([&] { context_.colors_[name] = readColor(value, "the colour '" + name + "'"); });
    }
}

void SkinReader::readStyles(const json& styles)
{
    if (!styles.is_object()) {
        problems_.push_back("\"styles\" must be an object");
        return;
    }
    for (const auto& [name, value] : styles.items()) {
        const std::string where = "the style '" + name + "'";
        auto style = std::make_shared<Style>();
        if (value.is_object())
            applyStyle(*style, value, where);
        else if (!value.is_null())
            problems_.push_back(where + " must be an object");
        // Stored either way: a style of the wrong type is the default style, not an unknown one.
        context_.styles_[name] = std::move(style);
    }
}

Color SkinReader::readColor(const json& value, const std::string& where) const
{
    return context_.parseColor(readString(value, where));
}

void SkinReader::applyStyle(Style& style, const json& object, const std::string& where)
{
    // The object's keys come in ascending byte order, so a state starts as a copy of what the
    // keys before "states" set, and "textcolor" comes after the states. A value of the wrong type
    // leaves its property as it is.
    for (const auto& item : object.items()) {
        // Named, not bound: the lambda takes them.
        const std::string& key = item.key();
        const json& value = item.value();
        const std::string what = "\"" + key + "\" of " + where;
        keepDefaultOnWrongType([&] {
            if (key == "backgroundColor")
                style.backgroundColor = readColor(value, what);
            else if (key == "border")
                style.border = readBox(value, what);
            else if (key == "borderColor")
                style.borderColor = readColor(value, what);
            else if (key == "font")
                style.font = context_.getFont(readString(value, what));
            else if (key == "margin")
                style.margin = readBox(value, what);
            else if (key == "padding")
                style.padding = readBox(value, what);
            else if (key == "skinColor")
                style.skinColor = readColor(value, what);
            else if (key == "states")
                applyStates(style, value, what, where);
            else if (key == "textcolor")
                style.textcolor = readColor(value, what);
        });
    }
}

void SkinReader::applyStates(Style& style, const json& states, const std::string& what, const std::string& where)
{
    if (states.is_null())
        return;
    if (!states.is_object())
        wrongType(what, "an object");
    for (const auto& [stateName, stateValue] : states.items()) {
        const std::string stateWhere = "the state '" + stateName + "' of " + where;
        if (stateValue.is_object())
            applyStyle(*style.state(stateName), stateValue, stateWhere);
        else if (stateValue.is_null())
            style.state(stateName);
        else
            problems_.push_back(stateWhere + " must be an object");
    }
}

} // namespace cvngx

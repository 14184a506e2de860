/*
 * Reads and writes the language and window rectangle as JSON. Loading goes in stages, from text to
 * JSON to language to rectangle, and the helpers report bad values by throwing; the handlers in
 * load_window_settings turn that into a log entry and return what was complete by then. The file
 * stores position and size while the program works with edges, so loading adds the two, and
 * place_on_screens then has the last word on the rectangle.
 */
#include "ui/controller/window_settings.h"

#include "helper/damaged_file.h"
#include "helper/directories.h"
#include "helper/files.h"
#include "helper/static_tables.h"
#include "helper/utf8.h"
#include "ui/controller/window_placement.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

using nlohmann::json;

namespace {

// Called inside the try blocks of both loading and saving, so an exception from finding the
// directory is logged there.
std::wstring settings_file_path()
{
    return settings_directory() + L"/" + window_settings_file_name;
}

// A value of the wrong type ends the reading, naming its key (a path such as
// "position-size/size/x") so that the user finds it in the file that is kept.
[[noreturn]] void wrong_type(const std::string& key, const json& value, const char* expected)
{
    throw std::invalid_argument("window_settings: " + helper::DroppedValues::describe(key, value, expected));
}

// Throws when the key is missing, the value is not an integer (100.0 counts as a float) or it does
// not fit an int. The where text serves the messages only.
int read_int(const json& object, const std::string& where, const char* key)
{
    const json& value = object.at(key);
    if (!value.is_number_integer())
        wrong_type(where + key, value, "an integer");
    // The parser stores non-negative integers as unsigned, so these are compared as uint64_t. Read
    // as int64_t, 18446744073709551615 would turn into -1 and pass. Negative numbers take the
    // signed branch.
    const bool fits = value.is_number_unsigned()
                          ? value.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int>::max())
                          : value.get<int64_t>() >= std::numeric_limits<int>::min()
                                && value.get<int64_t>() <= std::numeric_limits<int>::max();
    if (!fits)
        throw std::out_of_range("window_settings: \"" + where + key + "\" is out of range");
    return value.get<int>();
}

// The caller adds in 64 bits, so the sum cannot overflow before this check. With x = 2147483000
// and a width of 1024 the sum is 2147484024, above 2147483647, and the call throws.
int edge(int64_t value)
{
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        throw std::out_of_range("window_settings: the window rectangle is out of range");
    return static_cast<int>(value);
}

bool known_language(const std::wstring& code)
{
    return std::any_of(LanguageCodes.begin(), LanguageCodes.end(),
                       [&](const auto& entry) { return entry.second == code; });
}

} // namespace

WindowSettings load_window_settings(const std::vector<cvngx::Rect>& screens, bool log_moves)
{
    WindowSettings settings;
    std::wstring path;
    bool read = false;
    try {
        path = settings_file_path();
        const std::optional<std::string> text = helper::read_settings_text(path);
        if (!text)
            return settings;
        // From here on a failure means the content is bad, so the handler below also passes the
        // file to keep_damaged_file. A failure before this point is only logged.
        read = true;
        const json doc = json::parse(*text);

        // The language counts as soon as it is read, whatever follows.
        const json& code = doc.at("language");
        if (!code.is_string())
            wrong_type("language", code, "a text");
        const std::wstring language = helper::utf8_to_wide(code.get<std::string>());
        if (known_language(language)) {
            settings.language = language;
        } else {
            // The code picks a language file by its name.
            spdlog::warn("window_settings: unknown language '{}'; using en-US", helper::utf8_for_log(language));
        }

        const json& placement = doc.at("position-size");
        const json& size = placement.at("size");
        const int width = read_int(size, "position-size/size/", "x");
        const int height = read_int(size, "position-size/size/", "y");
        const json& position = placement.at("position");
        const int x = read_int(position, "position-size/position/", "x");
        const int y = read_int(position, "position-size/position/", "y");

        // The edges are set on a copy. If one of them is out of range, settings still has its
        // whole default rectangle together with the language already read, never a mix of old and
        // new edges.
        WindowSettings placed = settings;
        placed.left = x;
        placed.top = y;
        // One zero is enough to replace both: a stored 800 x 0 at (100, 50) gives the edges 100,
        // 50, 1124, 818. A negative size passes here, but when screens are given place_on_screens
        // finds it visible on none and uses the default place.
        if (width == 0 || height == 0) {
            placed.right = edge(int64_t{x} + 1024);
            placed.bottom = edge(int64_t{y} + 768);
        } else {
            placed.right = edge(int64_t{x} + width);
            placed.bottom = edge(int64_t{y} + height);
        }
        settings = place_on_screens(placed, screens, log_moves);
    } catch (const std::exception& e) {
        spdlog::error("Failed to load file. what(): {}", e.what());
        if (read)
            helper::keep_damaged_file(path, e.what());
    } catch (...) {
        spdlog::error("Failed to load file. what(): unknown exception");
    }
    return settings;
}

// Stores the size, not the right and bottom edges: position (100, 50) with size 800 x 600 is read
// back as the edges 100, 50, 900, 650.
void save_window_settings(const std::wstring& language, cvngx::Vec2i position, cvngx::Vec2i size)
{
    try {
        json doc;
        doc["language"] = helper::wide_to_utf8(language);
        doc["position-size"]["position"]["x"] = position.x;
        doc["position-size"]["position"]["y"] = position.y;
        doc["position-size"]["size"]["x"] = size.x;
        doc["position-size"]["size"]["y"] = size.y;
        // The strict handler throws on text that is not valid UTF-8. As the whole text is built
        // before write_file is called, such a failure leaves the old file untouched.
        const std::string text = doc.dump(4, ' ', false, json::error_handler_t::strict);
        helper::write_file(settings_file_path(), text);
    } catch (const std::exception& e) {
        spdlog::error("Failed to save file. what(): {}", e.what());
    } catch (...) {
        spdlog::error("Failed to save file. what(): unknown exception");
    }
}

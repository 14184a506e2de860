// The file form of a parameter container: one JSON object whose member "paramaters" (spelled as
// every settings file users already have spells it) holds one entry per parameter.

#include "helper/damaged_file.h"
#include "helper/file_exists.h"
#include "helper/files.h"
#include "helper/parameter_container.h"
#include "helper/utf8.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <optional>

namespace helper {

namespace {

using json = nlohmann::json;

constexpr const char* kParameters = "paramaters";

json entry_of(const Parameter& parameter)
{
    json entry = json::object();
    entry["type"] = parameter_type_name(parameter.type);
    switch (parameter.type) {
    case ParameterType::INT: {
        const auto& p = static_cast<const IntParameter&>(parameter);
        entry["min"] = p.min;
        entry["max"] = p.max;
        entry["value"] = p.value();
        break;
    }
    case ParameterType::FLOAT: {
        // Widened to double, so the shortest form of the double is written (0.1f as
        // 0.10000000149011612) and reads back to the same float.
        const auto& p = static_cast<const floatParameter&>(parameter);
        entry["min"] = static_cast<double>(p.min);
        entry["max"] = static_cast<double>(p.max);
        entry["value"] = static_cast<double>(p.value());
        break;
    }
    case ParameterType::BOOL:
        entry["value"] = static_cast<const boolParameter&>(parameter).value();
        break;
    case ParameterType::LIST: {
        const auto& p = static_cast<const listParameter&>(parameter);
        json values = json::array();
        for (const auto& v : p.values)
            values.push_back(wide_to_utf8(v));
        entry["values"] = std::move(values);
        entry["value"] = wide_to_utf8(p.value());
        break;
    }
    case ParameterType::STRING:
        entry["value"] = wide_to_utf8(static_cast<const stringParameter&>(parameter).value());
        break;
    case ParameterType::COLOR:
        // The colour word read as a signed integer: opaque colours are negative numbers.
        entry["value"] = static_cast<int32_t>(static_cast<const ColorParamater&>(parameter).value());
        break;
    }
    return entry;
}

// The low 32 bits of any JSON integer, signed or not.
uint32_t low_word(const json& value)
{
    if (value.is_number_unsigned())
        return static_cast<uint32_t>(value.get<uint64_t>());
    return static_cast<uint32_t>(value.get<int64_t>());
}

// Takes the value when it is of the parameter's kind. Null, as a missing value reads, leaves the
// parameter as it is; any other value of the wrong type does too, and the answer says what
// belongs there instead, so that the reader can report it. Null otherwise.
const char* take_value(Parameter& parameter, const json& value)
{
    if (value.is_null())
        return nullptr;
    switch (parameter.type) {
    case ParameterType::INT:
        if (!value.is_number_integer())
            return "an integer";
        static_cast<IntParameter&>(parameter).setValue(static_cast<int32_t>(low_word(value)));
        break;
    case ParameterType::FLOAT:
        // Only numbers written as floating point: a bare integer is not taken.
        if (!value.is_number_float())
            return "a number with a decimal point";
        static_cast<floatParameter&>(parameter).setValue(static_cast<float>(value.get<double>()));
        break;
    case ParameterType::BOOL:
        if (!value.is_boolean())
            return "true or false";
        static_cast<boolParameter&>(parameter).setValue(value.get<bool>());
        break;
    case ParameterType::LIST:
        if (!value.is_string())
            return "a text";
        static_cast<listParameter&>(parameter).setValue(utf8_to_wide(value.get_ref<const std::string&>()));
        break;
    case ParameterType::STRING:
        if (!value.is_string())
            return "a text";
        static_cast<stringParameter&>(parameter).setValue(utf8_to_wide(value.get_ref<const std::string&>()));
        break;
    case ParameterType::COLOR:
        if (!value.is_number_integer())
            return "an integer";
        static_cast<ColorParamater&>(parameter).setValue(low_word(value));
        break;
    }
    return nullptr;
}

// A text as a log line shows it: at most `most` characters (code points), then "...".
std::string shown(std::wstring_view text, size_t most)
{
    if (text.size() <= most)
        return utf8_for_log(text);
    return utf8_for_log(text.substr(0, most)) + "...";
}

std::string shown(const std::string& text, size_t most)
{
    // Cut at the start of a character: a byte that does not continue a UTF-8 sequence.
    if (text.size() <= most)
        return text;
    size_t end = most;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end) + "...";
}

} // namespace

// The values of the wrong type that one reading did not take, as many as a log line has room
// for: a script may declare hundreds of parameters with names a kilobyte long.
class SkippedParameterValues {
public:
    void add(const std::wstring& name, const json& value, const char* expected)
    {
        if (shown_ == ParameterContainer::MaxSkippedShown) {
            ++more_;
            return;
        }
        ++shown_;
        dropped_.add(shown(name, ParameterContainer::MaxSkippedNameShown), value, expected);
    }
    bool empty() const { return shown_ == 0; }
    std::string values() const { return dropped_.values() + more(); }
    std::string reason() const { return dropped_.reason() + more(); }

private:
    std::string more() const { return more_ == 0 ? std::string() : fmt::format("; and {} more", more_); }

    DroppedValues dropped_;
    size_t shown_ = 0;
    size_t more_ = 0;
};

std::string ParameterContainer::serialize() const
{
    try {
        json doc = json::object();
        json& parameters = doc[kParameters] = json::object();
        for (const auto& [name, parameter] : parameterMap_)
            parameters[wide_to_utf8(name)] = entry_of(*parameter);
        return doc.dump(4, ' ', false, json::error_handler_t::strict);
    } catch (const std::exception& e) {
        spdlog::error("Failed to serialize parmeters. what(): {}", e.what());
        return {};
    }
}

std::string ParameterContainer::deserialize(const std::string& text)
{
    SkippedParameterValues skipped;
    std::string error;
    readValues(text, skipped, error);
    return skipped.empty() ? std::string() : skipped.values();
}

bool ParameterContainer::deserialize(const std::string& text, std::string& error)
{
    SkippedParameterValues skipped;
    const bool read = readValues(text, skipped, error);
    if (skipped.empty())
        return read;
    error = read ? skipped.reason() : error + "; " + skipped.reason();
    return false;
}

bool ParameterContainer::readValues(const std::string& text, SkippedParameterValues& skipped, std::string& error)
{
    try {
        json doc = json::parse(text);
        for (const auto& [name, parameter] : parameterMap_) {
            // The document is ours to change: indexing turns a null top level or a missing
            // entry into nothing to take, and anything that is not an object into a type error,
            // which ends the reading here while earlier parameters keep what they took.
            const json& value = doc[kParameters][wide_to_utf8(name)]["value"];
            if (const char* expected = take_value(*parameter, value))
                skipped.add(name, value, expected);
        }
    } catch (const std::exception& e) {
        // The parser quotes what it read last, which may be a whole long text.
        error = shown(std::string(e.what()), MaxErrorShown);
        spdlog::error("Failed to desialize paramater data. what(): {}", error);
        return false;
    }
    return true;
}

void ParameterContainer::loadFromFile(const std::wstring& path)
{
    try {
        const std::optional<std::string> text = read_text_if_exists(path);
        if (!text)
            return;
        std::string error;
        if (!deserialize(*text, error))
            keep_damaged_file(path, error);
    } catch (const std::exception& e) {
        spdlog::error("Failed to load ParameterContainer from file: {0}", utf8_for_log(path));
        keep_damaged_file(path, e.what());
    }
}

void ParameterContainer::saveToFile(const std::wstring& path) const
{
    // An empty text means serialize() failed and has said why; writing it would replace good
    // settings with a file that no longer loads.
    const std::string text = serialize();
    try {
        if (text.empty())
            throw std::runtime_error("nothing to write");
        write_file(path, text);
    } catch (const std::exception& e) {
        spdlog::error("Failed to save ParameterContainer to file: {0}: {1}", utf8_for_log(path), e.what());
    }
}

} // namespace helper

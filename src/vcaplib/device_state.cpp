/*
 * Converts a device's settings to JSON text and back, and copies property values between that form
 * and the device's property interfaces. When saving, read_properties collects the values that can
 * be read, and to_text writes them with the other fields of a State. When restoring, parse
 * rebuilds the State and write_properties applies its property list to a device. One table links
 * each kind of value to its name in the text and its interface GUID, so both directions agree.
 * Problems inside a single property entry travel as a Damaged exception that parse catches, so one
 * bad entry costs only itself.
 */
#include "vcaplib/device_state.h"

#include "vcaplib/property_objects.h"
#include "vcaplib/text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace VcapLib::device_state {

namespace {

using json = nlohmann::ordered_json;

constexpr const char* version_key = "vcaplib-device-state";
// parse accepts exactly this number, so raising it makes every text saved with the old one read as
// no device state.
constexpr int version = 1;

// Each kind with its name in the text and its interface kind GUID.
struct KindRow {
    Kind kind;
    // Saved texts hold this name. If it changes, parse treats older entries as an unknown kind and
    // drops them without marking the state damaged.
    const char* name;
    GUID guid;
};
constexpr std::array<KindRow, 4> kinds{{
    {Kind::range, "range", PropertyInterfaceKind::range},
    {Kind::abs_value, "absolute", PropertyInterfaceKind::abs_value},
    {Kind::switch_, "switch", PropertyInterfaceKind::switch_},
    {Kind::map_strings, "list", PropertyInterfaceKind::map_strings},
}};

// Every Kind must have a row in the table: the search result is dereferenced without a check for
// the end.
const KindRow& row_of(Kind kind)
{
    return *std::find_if(kinds.begin(), kinds.end(), [&](const KindRow& row) { return row.kind == kind; });
}

template <class Match>
std::optional<Kind> kind_where(Match&& match)
{
    const auto row = std::find_if(kinds.begin(), kinds.end(), match);
    return row == kinds.end() ? std::nullopt : std::optional<Kind>(row->kind);
}

std::optional<Kind> kind_named(const std::string& name)
{
    return kind_where([&](const KindRow& row) { return name == row.name; });
}

std::optional<Kind> kind_of_guid(const GUID& guid)
{
    return kind_where([&](const KindRow& row) { return guid == row.guid; });
}

// A text that is not a device state of the expected shape.
struct Damaged : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Marks the state damaged by the value at the key.
void mark_unusable(State& state, std::string key)
{
    state.damaged = true;
    state.unusable.push_back(std::move(key));
}

// A field of the wrong type is skipped and marks the state damaged.
std::optional<std::string> optional_string(const json& doc, const char* key, State& state)
{
    const auto it = doc.find(key);
    // A missing field is normal and leaves the state undamaged; only a present field of another
    // type, null included, counts as damage.
    if (it == doc.end())
        return std::nullopt;
    if (!it->is_string()) {
        mark_unusable(state, key);
        return std::nullopt;
    }
    return it->get<std::string>();
}

// The exception's message is the key itself, because parse compares it with "item" and "element"
// to name the bad member.
GUID guid_field(const json& entry, const char* key)
{
    const auto it = entry.find(key);
    if (it == entry.end() || !it->is_string())
        throw Damaged(key);
    const auto guid = guid_from_text(it->get_ref<const std::string&>());
    if (!guid)
        throw Damaged(key);
    return *guid;
}

// The entry's value, or nothing for a kind this version does not know (skipped).
std::optional<PropertyValue> parse_entry(const json& entry)
{
    if (!entry.is_object())
        throw Damaged("property");
    PropertyValue v;
    v.item = guid_field(entry, "item");
    v.element = guid_field(entry, "element");
    const auto kind = entry.find("kind");
    const auto value = entry.find("value");
    // A missing value is reported against the entry as a whole, while a value of the wrong type is
    // reported against the value, through the messages ending in " value" below.
    if (kind == entry.end() || !kind->is_string() || value == entry.end())
        throw Damaged("property");
    const auto k = kind_named(kind->get_ref<const std::string&>());
    if (!k)
        return std::nullopt;
    v.kind = *k;
    switch (*k) {
    case Kind::range: {
        // A number written with a fraction, such as 5.0, parses as floating point and is rejected
        // here even though it is whole.
        if (!value->is_number_integer())
            throw Damaged("range value");
        // Positive numbers parse as unsigned; one beyond 64 bits signed is out of range anyway.
        if (value->is_number_unsigned() && value->get<uint64_t>() > uint64_t{std::numeric_limits<int32_t>::max()})
            throw Damaged("range value");
        // The unsigned check has to come first: 18446744073709551615 would become -1 in this
        // conversion and pass the range test below.
        const auto n = value->get<int64_t>();
        if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max())
            throw Damaged("range value");
        v.value = static_cast<int32_t>(n);
        break;
    }
    case Kind::abs_value:
        // Whole numbers are accepted too, so 3 in the text is read as 3.0.
        if (!value->is_number())
            throw Damaged("absolute value");
        v.value = value->get<double>();
        break;
    case Kind::switch_:
        if (!value->is_boolean())
            throw Damaged("switch value");
        v.value = value->get<bool>();
        break;
    case Kind::map_strings:
        if (!value->is_string())
            throw Damaged("list value");
        v.value = value->get<std::string>();
        break;
    }
    return v;
}

// Gives nothing when the value is unavailable, the typed interface is missing or the getter fails.
// The caller simply leaves such a value out, so a failed read is not reported.
std::optional<PropertyValue> read_value(const GUID& item, const GUID& element, Kind kind,
                                        IDevicePropertyInterface& object)
{
    PropertyValue v{item, element, kind, {}};
    object.update();
    // A value an automatic switch owns now is not the user's; it is not kept.
    vbool available = vfalse;
    if (failed(object.getAvailable(available)) || available != vtrue)
        return std::nullopt;
    switch (kind) {
    case Kind::range: {
        const auto typed = query_interface<IDevicePropertyRange>(object);
        int32_t value = 0;
        if (!typed || failed(typed->getValue(value)))
            return std::nullopt;
        v.value = value;
        break;
    }
    case Kind::abs_value: {
        const auto typed = query_interface<IDevicePropertyAbsoluteValue>(object);
        double value = 0;
        // JSON has no NaN or infinity; such a value is not kept.
        if (!typed || failed(typed->getValue(value)) || !std::isfinite(value))
            return std::nullopt;
        v.value = value;
        break;
    }
    case Kind::switch_: {
        const auto typed = query_interface<IDevicePropertySwitch>(object);
        vbool value = vfalse;
        if (!typed || failed(typed->getSwitch(value)))
            return std::nullopt;
        v.value = value == vtrue;
        break;
    }
    case Kind::map_strings: {
        const auto typed = query_interface<IDevicePropertyMapStrings>(object);
        std::wstring value;
        if (!typed || failed(typed->getString(value)))
            return std::nullopt;
        v.value = text::narrow(value);
        break;
    }
    }
    return v;
}

// The variant must hold the type that belongs to v.kind, as parse_entry and read_value ensure;
// otherwise std::get throws. An object without the typed interface yields no_interface, which
// write_properties counts as a refusal.
Status write_value(const PropertyValue& v, IDevicePropertyInterface& object)
{
    switch (v.kind) {
    case Kind::range:
        if (const auto typed = query_interface<IDevicePropertyRange>(object))
            return typed->setValue(std::get<int32_t>(v.value));
        break;
    case Kind::abs_value:
        if (const auto typed = query_interface<IDevicePropertyAbsoluteValue>(object))
            return typed->setValue(std::get<double>(v.value));
        break;
    case Kind::switch_:
        if (const auto typed = query_interface<IDevicePropertySwitch>(object))
            return typed->setSwitch(std::get<bool>(v.value) ? vtrue : vfalse);
        break;
    case Kind::map_strings:
        if (const auto typed = query_interface<IDevicePropertyMapStrings>(object))
            return typed->setString(text::widen(std::get<std::string>(v.value)));
        break;
    }
    return status::no_interface;
}

// The order values are read and written in: the automatic switches (and modes) first, since
// they decide which values are available, then lists, then ranges and absolute values.
int group_of(Kind kind)
{
    // read_properties and write_properties loop over exactly 0, 1 and 2, so a kind given any other
    // group would be neither read nor written.
    switch (kind) {
    case Kind::switch_: return 0;
    case Kind::map_strings: return 1;
    default: return 2;
    }
}

} // namespace

std::string to_text(const State& state)
{
    // The ordered JSON type keeps insertion order, so the version key comes first in the text.
    json doc;
    doc[version_key] = version;
    if (state.videonorm)
        doc["videonorm"] = *state.videonorm;
    if (state.inputchannel)
        doc["inputchannel"] = *state.inputchannel;
    if (state.videoformat)
        doc["videoformat"] = *state.videoformat;
    if (state.fps)
        doc["fps"] = *state.fps;
    // An empty list is still written, as an empty array, and parse returns it as an empty list;
    // only an absent list omits the key.
    if (state.properties) {
        json list = json::array();
        for (const auto& p : *state.properties) {
            json entry;
            entry["item"] = to_string(p.item);
            entry["element"] = to_string(p.element);
            entry["kind"] = row_of(p.kind).name;
            // The type held in the variant decides the JSON type, which must be the one
            // parse_entry expects for the kind: a bool becomes true or false, an int32_t a whole
            // number.
            std::visit([&](const auto& value) { entry["value"] = value; }, p.value);
            list.push_back(std::move(entry));
        }
        doc["properties"] = std::move(list);
    }
    // Names from devices need not be UTF-8; replace what is not rather than fail the save.
    return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::optional<State> parse(const std::string& text)
{
    // With exceptions turned off, malformed text comes back as a discarded value instead of a
    // throw, hence the test that follows.
    const json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return std::nullopt;
    const auto v = doc.find(version_key);
    if (v == doc.end() || !v->is_number_integer() || v->get<int64_t>() != version)
        return std::nullopt;
    State state;
    state.videonorm = optional_string(doc, "videonorm", state);
    state.inputchannel = optional_string(doc, "inputchannel", state);
    state.videoformat = optional_string(doc, "videoformat", state);
    if (const auto fps = doc.find("fps"); fps != doc.end()) {
        if (fps->is_number())
            state.fps = fps->get<double>();
        else
            mark_unusable(state, "fps");
    }
    if (const auto list = doc.find("properties"); list != doc.end()) {
        if (!list->is_array()) {
            mark_unusable(state, "properties");
            // The fields read so far are kept, and properties stays unset.
            return state;
        }
        // Set before the loop, so an array whose entries are all skipped gives an empty list, not
        // an absent one.
        state.properties.emplace();
        size_t index = 0;
        for (const auto& entry : *list) {
            try {
                if (auto value = parse_entry(entry))
                    state.properties->push_back(std::move(*value));
            } catch (const Damaged& e) {
                // Named down to the member that could not be used: "properties/2/value".
                const std::string member = e.what();
                const std::string key = "properties/" + std::to_string(index);
                // These tests depend on the exact messages thrown above. A range value of
                // 3000000000 in the first entry throws "range value" and is recorded as
                // "properties/0/value"; a second entry without a kind throws "property" and is
                // recorded as "properties/1".
                if (member == "item" || member == "element")
                    mark_unusable(state, key + "/" + member);
                else if (member.ends_with(" value"))
                    mark_unusable(state, key + "/value");
                else
                    mark_unusable(state, key);
            }
            // Skipped entries count as well, so the index is the position in the text, not in
            // state.properties.
            ++index;
        }
    }
    return state;
}

std::vector<PropertyValue> read_properties(const IDevicePropertyItems& items)
{
    struct Found {
        GUID item, element;
        Kind kind;
        std::shared_ptr<IDevicePropertyInterface> object;
    };
    std::vector<Found> found;
    for_each_property_interface(items, [&](const GUID& item, const GUID& element, const GUID& kind_guid,
                                  const std::shared_ptr<IDevicePropertyInterface>& object) {
        // Interfaces of a kind that is not in the table are passed over.
        if (const auto kind = kind_of_guid(kind_guid))
            found.push_back({item, element, *kind, object});
        return true;
    });
    std::vector<PropertyValue> values;
    // Each pass picks one group and keeps the order of enumeration within it: a range, a switch
    // and a list found in that order are returned as switch, list, range.
    for (const int group : {0, 1, 2})
        for (const auto& f : found)
            if (group_of(f.kind) == group)
                if (auto value = read_value(f.item, f.element, f.kind, *f.object))
                    values.push_back(std::move(*value));
    return values;
}

bool write_properties(const IDevicePropertyItems& items, const std::vector<PropertyValue>& values)
{
    bool all = true;
    // The list may come from a text in any order, so the grouping is applied again here instead of
    // relying on the order in which it was saved.
    for (const int group : {0, 1, 2}) {
        for (const auto& v : values) {
            if (group_of(v.kind) != group)
                continue;
            const auto target = find_property_interface(items, v.item, v.element, row_of(v.kind).guid);
            if (!target)
                continue; // this camera (or its firmware) does not have the property
            // Availability is asked just before each write, after the earlier groups have been
            // written, so the answer can reflect switches set a moment ago.
            vbool available = vfalse;
            if (failed(target->getAvailable(available)) || available != vtrue)
                continue; // an automatic switch owns it now
            // A refusal does not stop the loop: the remaining values are still tried, and those
            // already written stay in place.
            if (failed(write_value(v, *target)))
                all = false;
        }
    }
    return all;
}

} // namespace VcapLib::device_state

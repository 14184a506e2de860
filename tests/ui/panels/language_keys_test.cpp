// The language files hold every text the docks and the property panel ask for, in English and
// German alike.

#include "helper/localization.h"
#include "imagesource/property_model.h"
#include "imagesource/property_names.h"
#include "model/video_device_controller.h"

#include "docks_test_support.h"
#include "model_test_kit.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace model_test;

// Each code does two jobs: it selects the language for the lookups and, with ".json" added, names
// the file that languageFile reads.
const std::vector<std::wstring> Languages = {L"en-US", L"de-DE"};

// Paths into the language files, one piece per nested object. The list is kept by hand: a text
// that a dock newly asks for is checked only once its key is added here.
const std::vector<std::string> DockKeys = {
    "Histogram/Title",
    "Histogram/ShowZeros",
    "Histogram/DisplayMode",
    "Histogram/Channels",
    "Messages/Miscellaneous",
    "Messages/Browse",
    "Messages/Reset",
    "Messages/Update",
    "SequenceSettings/Title",
    "SequenceSettings/Page/FilenameAndtarget",
    "SequenceSettings/Page/FileType",
    "SequenceSettings/Page/Miscelaneous",
    "SequenceSettings/Page/AutomatedSequenceIntervall",
    "SequenceSettings/Page/AutomaticallyEndSequence",
    "SequenceSettings/Param/TargetDirectory",
    "SequenceSettings/Param/PrefixFilename",
    "SequenceSettings/Param/IndexEnabled",
    "SequenceSettings/Param/Index",
    "SequenceSettings/Param/TimeStampEnabled",
    "SequenceSettings/Param/TimeStamp",
    "SequenceSettings/Param/ImageFileType",
    "SequenceSettings/Param/JpegQuality",
    "SequenceSettings/Param/HotKey",
    "SequenceSettings/Param/Minutes",
    "SequenceSettings/Param/Seconds",
    "SequenceSettings/Param/Info",
    "SequenceSettings/Param/InfoValue",
    "SequenceSettings/Param/EndAfterTime",
    "SequenceSettings/Param/EndAfterFrames",
    "SequenceSettings/Param/Frames",
    "SequenceTimer/Title",
    "SequenceTimer/ShortcutSeconds",
    "SequenceTimer/General",
    "SequenceTimer/NextSequenceFile",
    "SequenceTimer/EndOfSequence",
    "SequenceTimer/PageTimer",
    "SequenceTimer/ParamInterval",
    "SequenceTimer/ParamTimeToNext",
    "SequenceTimer/Start",
    "SequenceTimer/Stop",
    "SequenceTimer/Settings",
};

// Flattens the nested objects into full paths by recursion: {"A": {"B": "x", "C": {"D": "y"}}}
// gives "A/B" and "A/C/D". An empty object contributes no key.
std::set<std::string> keysOf(const nlohmann::json& node, const std::string& prefix = "")
{
    std::set<std::string> keys;
    for (const auto& [name, value] : node.items()) {
        if (value.is_object()) {
            // The prefix handed down already ends in a slash, so the leaf branch can simply append
            // its name.
            const auto inner = keysOf(value, prefix + name + "/");
            keys.insert(inner.begin(), inner.end());
        } else {
            // Whatever is not an object counts as a leaf, even a number or an array; whether it is
            // a text is checked by the test that uses the keys.
            keys.insert(prefix + name);
        }
    }
    return keys;
}

// Reads the JSON directly, without Localization, so the files themselves are compared. The code is
// narrowed character by character, which works because it is plain ASCII. For a file that cannot
// be opened, parse throws and the test fails.
nlohmann::json languageFile(const std::wstring& code)
{
    std::ifstream in(testsupport::bin_directory() / "data" / (std::string(code.begin(), code.end()) + ".json"));
    return nlohmann::json::parse(in);
}

TEST(LanguageFiles, BothLanguagesHoldTheSameKeysEveryOneAText)
{
    const auto english = languageFile(L"en-US");
    const auto german = languageFile(L"de-DE");
    // Comparing the sets in full finds a key missing on either side.
    EXPECT_EQ(keysOf(english), keysOf(german));
    for (const auto& key : keysOf(german)) {
        // A pointer, since it has to move one level down for each piece of the path. The keys come
        // from this same file, so every step finds its entry; the const operator[] would not
        // create a missing one.
        const auto* node = &german;
        for (const auto& piece : Localization::splitPath(key, '/'))
            node = &(*node)[piece];
        EXPECT_TRUE(node->is_string() && !node->get<std::string>().empty()) << key;
    }
}

TEST(LanguageFiles, HoldEveryTextTheDocksAskFor)
{
    for (const auto& code : Languages) {
        // Lives for one pass of the loop, so each language is set before its lookups start.
        const dockstest::ScopedLanguage language(code);
        for (const auto& key : DockKeys)
            EXPECT_NO_THROW(Localization::getStringOrThrow(key)) << key;
    }
}

class CameraLanguageKeys : public SimCameraTest {};

// First collects the keys from the three cameras, then looks each one up in both languages. The
// set drops duplicates, so an item that several cameras share is checked once per language.
TEST_F(CameraLanguageKeys, HoldEveryCategoryItemAndElementOfTheSimulatedCameras)
{
    std::set<std::string> keys;
    for (const auto& name : {sim_colour, sim_mono, sim_analog}) {
        app::VideoDeviceController device(false);
        ASSERT_TRUE(device.open(name));
        for (const auto& weak : device.get_property_items()) {
            const auto item = weak.lock();
            // An item that has already gone, or whose id is 0 or 63, adds no key at all, neither
            // for its category nor for its elements.
            if (!item || item->id == 0 || item->id == 63)
                continue;
            const std::string itemName(cvn_imagesource::item_name(item->id));
            // An item X in category C with an element E asks for "Properties/Categories/C",
            // "Properties/X/Item" and "Properties/X/E".
            keys.insert("Properties/Categories/" + item->category);
            keys.insert(fmt::format("Properties/{}/Item", itemName));
            for (const auto& element : item->elements)
                keys.insert(fmt::format("Properties/{}/{}", itemName, cvn_imagesource::element_name(element->id)));
        }
        device.close();
    }
    // Without this floor, cameras that delivered no items would leave the set empty and the
    // lookups below would pass without checking anything.
    EXPECT_GT(keys.size(), 20u);
    for (const auto& code : Languages) {
        const dockstest::ScopedLanguage language(code);
        for (const auto& key : keys)
            EXPECT_NO_THROW(Localization::getStringOrThrow(key)) << key << " in " << std::string(code.begin(), code.end());
    }
}

} // namespace

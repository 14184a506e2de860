// The language files against the program: every key path the code and the example scripts look
// up, and every property key the cameras can produce, has a text in each of the five files; the
// files share one key tree; translations keep the placeholders, are not English, and are
// written in their own script; texts the scripts draw into images stay Latin.

#include "language_support.h"

#include "helper/localization.h"
#include "imagesource/oq_imagesource.h"
#include "imagesource/property_names.h"

#include "v4l2_fake.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using languagetest::Codes;
using languagetest::leaves;

// Groups of keys that the program's texts live in; the top-level groups of the English file
// count too, so a new group is scanned as soon as it has texts.
const std::set<std::string> KeyGroups = {"Menu",     "Messages",   "OpenDeviceView", "Histogram", "SequenceSettings",
                                         "SequenceTimer", "Properties", "Dodadar",   "Overlay",   "AviCapture"};

// The texts a translation may leave as they are in English: units, codec and format names, the
// product name, and words that the language itself borrows unchanged. Texts the example scripts
// draw into images are allowed by themselves (they must stay Latin).
const std::map<std::string, std::set<std::string>> SameAsEnglish = {
    {"de-DE",
     {"AviCapture/AviCapture", "AviCapture/Codec", "AviCapture/Pause", "AviCapture/Start", "Menu/Group/ViewZoom",
      "Menu/Items/BinningFactor", "Menu/Items/Filter", "Menu/Items/Overlay", "Menu/Items/Pause", "Menu/Items/Start",
      "Menu/Items/Zoom", "Messages/InfoMessageTitle", "Properties/Gamma/Item", "Properties/Gamma/Value",
      "Properties/TriggerMode/Item", "Properties/Zoom/Item", "Properties/Zoom/Value", "SequenceTimer/Start",
      "Dodadar/Polygon"}},
    {"ja-JP", {}},
    {"en-KR", {}},
    {"en-TW", {}},
};

// ---- the scan ----

bool identifierChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The contents of the string literals of a C++ source, in order, with comments and character
// literals left out (raw strings included, escapes kept as written).
std::vector<std::string> stringLiterals(const std::string& text)
{
    std::vector<std::string> out;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const char c = text[i];
        if (c == '/' && i + 1 < n && text[i + 1] == '/') {
            i = text.find('\n', i);
            if (i == std::string::npos)
                break;
        } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            i = text.find("*/", i + 2);
            if (i == std::string::npos)
                break;
            i += 2;
        } else if (c == '\'' && !(i > 0 && std::isxdigit(static_cast<unsigned char>(text[i - 1])) &&
                                  i + 1 < n && std::isxdigit(static_cast<unsigned char>(text[i + 1])))) {
            // A character literal (a digit separator such as 1'000 is not one).
            ++i;
            while (i < n && text[i] != '\'')
                i += text[i] == '\\' ? 2 : 1;
            ++i;
        } else if (c == '"') {
            const bool raw = i > 0 && text[i - 1] == 'R' && (i < 2 || !identifierChar(text[i - 2]) ||
                                                             text[i - 2] == 'L' || text[i - 2] == '8' ||
                                                             text[i - 2] == 'u' || text[i - 2] == 'U');
            if (raw) {
                const size_t open = text.find('(', i + 1);
                if (open == std::string::npos)
                    break;
                const std::string end = ")" + text.substr(i + 1, open - i - 1) + "\"";
                const size_t close = text.find(end, open + 1);
                if (close == std::string::npos)
                    break;
                out.push_back(text.substr(open + 1, close - open - 1));
                i = close + end.size();
            } else {
                std::string literal;
                ++i;
                while (i < n && text[i] != '"') {
                    if (text[i] == '\\' && i + 1 < n)
                        literal += text[i++];
                    literal += text[i++];
                }
                out.push_back(literal);
                ++i;
            }
        } else {
            ++i;
        }
    }
    return out;
}

// The group a literal names at its start ("Menu" of "Menu/Tab/View"), or empty.
std::string groupOf(const std::string& literal, const std::set<std::string>& groups)
{
    const size_t slash = literal.find('/');
    if (slash == std::string::npos || slash == 0)
        return {};
    const std::string group = literal.substr(0, slash);
    return groups.count(group) ? group : std::string();
}

struct ScanResult {
    std::set<std::string> keys;
    // Literals that start like a key but cannot be one as they stand (a prefix that the code
    // completes at run time); the property formats are the only ones allowed.
    std::set<std::string> partial;
};

void addCandidate(const std::string& literal, const std::set<std::string>& groups, ScanResult& result)
{
    if (groupOf(literal, groups).empty())
        return;
    if (literal.find('{') != std::string::npos || literal.back() == '/' || literal.find(' ') != std::string::npos)
        result.partial.insert(literal);
    else
        result.keys.insert(literal);
}

void scanCpp(const std::string& text, const std::set<std::string>& groups, ScanResult& result)
{
    for (const auto& literal : stringLiterals(text))
        addCandidate(literal, groups, result);
}

// The keys of the getString calls of a Lua script (quoted with either mark).
std::set<std::string> luaKeys(const std::string& text)
{
    static const std::regex call(R"re(getString\s*\(\s*(?:"([^"]*)"|'([^']*)'))re");
    std::set<std::string> keys;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), call); it != std::sregex_iterator(); ++it)
        keys.insert((*it)[1].matched ? (*it)[1].str() : (*it)[2].str());
    return keys;
}

std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::set<std::string> allGroups()
{
    std::set<std::string> groups = KeyGroups;
    // items() refers to the file's contents, which must outlive the loop.
    const auto english = languagetest::languageFile("en-US");
    for (const auto& [name, value] : english.items())
        if (value.is_object())
            groups.insert(name);
    return groups;
}

ScanResult scanSources()
{
    const auto groups = allGroups();
    ScanResult result;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(DODADAR_SOURCE_DIR) / "src")) {
        const auto ext = entry.path().extension();
        if (entry.is_regular_file() && (ext == ".cpp" || ext == ".h"))
            scanCpp(readText(entry.path()), groups, result);
    }
    return result;
}

std::set<std::string> scriptKeys()
{
    std::set<std::string> keys;
    for (const auto& entry : fs::directory_iterator(fs::path(DODADAR_SOURCE_DIR) / "data")) {
        if (entry.path().extension() == ".lua") {
            const auto found = luaKeys(readText(entry.path()));
            keys.insert(found.begin(), found.end());
        }
    }
    return keys;
}

// ---- property keys ----

// The keys the property panel asks for, for the items of one open camera; the items the panel
// leaves out (unknown ones and the scanning-mode override) need none.
void addPropertyKeys(const std::wstring& camera, std::set<std::string>& keys)
{
    auto source = oq_imagesource::create();
    source->open(camera);
    ASSERT_TRUE(source->is_valid()) << helper::wide_to_utf8(camera);
    source->refresh_properties();
    ASSERT_FALSE(source->property_items.empty()) << helper::wide_to_utf8(camera);
    for (const auto& item : source->property_items) {
        if (item->id == cvn_imagesource::unknown_item_id || item->id == 63)
            continue;
        const std::string itemName(cvn_imagesource::item_name(item->id));
        keys.insert(fmt::format("Properties/Categories/{}", item->category));
        keys.insert(fmt::format("Properties/{}/Item", itemName));
        for (const auto& element : item->elements)
            keys.insert(fmt::format("Properties/{}/{}", itemName, cvn_imagesource::element_name(element->id)));
    }
    source->close();
}

// A V4L2 camera offering every control of the user and camera classes, so each one the
// back-end maps onto an item of the program shows up.
v4l2fake::Camera everyControlCamera()
{
    v4l2fake::Camera camera = v4l2fake::webcam();
    camera.controls.clear();
    const auto addRange = [&](uint32_t first, uint32_t last) {
        for (uint32_t id = first; id < last; ++id)
            camera.controls.push_back({id, V4L2_CTRL_TYPE_INTEGER, fmt::format("Control {:x}", id), 0, 10, 1, 0, 0, {}, 0});
    };
    addRange(V4L2_CID_BASE, V4L2_CID_LASTP1);
    addRange(V4L2_CID_CAMERA_CLASS_BASE, V4L2_CID_CAMERA_CLASS_BASE + 0x40);
    return camera;
}

class LanguageKeys : public v4l2fake::LibraryWithFakeCameras {
protected:
    static void SetUpTestSuite() { oq_imagesource::init_library(); }

    std::set<std::string> propertyKeys()
    {
        std::set<std::string> keys;
        for (const wchar_t* sim : {L"SimCam C2592 (1a2b3c4d)", L"SimCam M1280 (0)", L"SimGrabber A2 (2f00)"})
            addPropertyKeys(sim, keys);
        fake->attach(everyControlCamera());
        addPropertyKeys(v4l2fake::webcam_name, keys);
        return keys;
    }
};

TEST(LanguageKeyScan, FindsWholeKeysOutsideCommentsAndFlagsPrefixes)
{
    const std::set<std::string> groups = {"Menu", "Messages"};
    struct Case {
        const char* name;
        std::string source;
        std::set<std::string> keys;
        std::set<std::string> partial;
    };
    const Case cases[] = {
        {"narrow, wide and raw literals", "f(\"Menu/Tab/View\"); g(L\"Messages/Error\"); h(R\"x(Menu/Items/Zoom)x\");",
         {"Menu/Items/Zoom", "Menu/Tab/View", "Messages/Error"},
         {}},
        {"comments are no code", "// \"Menu/Old\"\n/* \"Messages/Gone\" */ f(\"Menu/Tab/Device\");", {"Menu/Tab/Device"}, {}},
        {"other groups, paths and escapes", "f(\"Other/Key\"); g(\"/Menu/X\"); h(\"a\\\"Menu/Y\"); c('\"');",
         {},
         {}},
        {"prefixes and formats", "f(\"Menu/Items/\" + name); g(fmt::format(\"Messages/{}\", x));", {},
         {"Menu/Items/", "Messages/{}"}},
        {"digit separators", "int n = 1'000; f(\"Menu/A\");", {"Menu/A"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScanResult result;
        scanCpp(c.source, groups, result);
        EXPECT_EQ(result.keys, c.keys);
        EXPECT_EQ(result.partial, c.partial);
    }
    EXPECT_EQ(luaKeys("drawString(getString(\"Overlay/A\") .. getString( 'Overlay/B' ))\ngetString(x)"),
              (std::set<std::string>{"Overlay/A", "Overlay/B"}));
}

TEST(LanguageKeyScan, EveryKeyIsAWholeLiteralExceptThePropertyFormats)
{
    const ScanResult result = scanSources();
    EXPECT_GT(result.keys.size(), 100u);
    EXPECT_EQ(result.partial,
              (std::set<std::string>{"Properties/Categories/{}", "Properties/{}/Item", "Properties/{}/{}"}));
}

TEST_F(LanguageKeys, EveryLanguageHoldsEveryKeyTheProgramLooksUp)
{
    std::set<std::string> keys = scanSources().keys;
    const auto scripts = scriptKeys();
    EXPECT_FALSE(scripts.empty());
    keys.insert(scripts.begin(), scripts.end());
    const auto properties = propertyKeys();
    // Items of the simulated cameras and the V4L2 controls both reach the panel.
    EXPECT_TRUE(properties.count("Properties/Categories/User Controls"));
    EXPECT_TRUE(properties.count("Properties/ToneMapping/ToneMappingIntensity"));
    EXPECT_TRUE(properties.count("Properties/Iris/Value"));
    keys.insert(properties.begin(), properties.end());

    for (const auto& code : Codes) {
        const auto texts = leaves(languagetest::languageFile(code));
        for (const auto& key : keys) {
            const auto found = texts.find(key);
            EXPECT_TRUE(found != texts.end() && found->second.is_string() && !found->second.get<std::string>().empty())
                << code << " has no text for " << key;
        }
    }
}

TEST(LanguageFiles, ShareOneKeyTreeOfTexts)
{
    std::set<std::string> english;
    for (const auto& [key, value] : leaves(languagetest::languageFile("en-US")))
        english.insert(key);
    for (const auto& code : Codes) {
        SCOPED_TRACE(code);
        std::set<std::string> keys;
        for (const auto& [key, value] : leaves(languagetest::languageFile(code))) {
            EXPECT_TRUE(value.is_string()) << key;
            keys.insert(key);
        }
        std::vector<std::string> missing, extra;
        std::set_difference(english.begin(), english.end(), keys.begin(), keys.end(), std::back_inserter(missing));
        std::set_difference(keys.begin(), keys.end(), english.begin(), english.end(), std::back_inserter(extra));
        EXPECT_EQ(missing, std::vector<std::string>()) << "missing in " << code;
        EXPECT_EQ(extra, std::vector<std::string>()) << "only in " << code;
    }
}

std::multiset<std::string> placeholders(const std::string& text)
{
    static const std::regex placeholder(R"(\{[^{}]*\})");
    std::multiset<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), placeholder); it != std::sregex_iterator(); ++it)
        found.insert(it->str());
    return found;
}

TEST(LanguageFiles, TranslationsKeepThePlaceholders)
{
    const auto english = leaves(languagetest::languageFile("en-US"));
    for (const auto& code : Codes) {
        for (const auto& [key, value] : leaves(languagetest::languageFile(code))) {
            const auto source = english.find(key);
            if (source == english.end() || !value.is_string() || !source->second.is_string())
                continue;
            EXPECT_EQ(placeholders(value.get<std::string>()), placeholders(source->second.get<std::string>()))
                << code << " " << key;
        }
    }
}

bool anyIn(const std::wstring& text, std::initializer_list<std::pair<wchar_t, wchar_t>> ranges)
{
    return std::any_of(text.begin(), text.end(), [&](wchar_t c) {
        return std::any_of(ranges.begin(), ranges.end(), [&](const auto& r) { return c >= r.first && c <= r.second; });
    });
}

bool writtenIn(const std::string& code, const std::wstring& text)
{
    constexpr std::pair<wchar_t, wchar_t> han{0x4E00, 0x9FFF}, hanA{0x3400, 0x4DBF};
    if (code == "ja-JP")
        return anyIn(text, {{0x3040, 0x30FF}, han, hanA});
    if (code == "en-KR")
        return anyIn(text, {{0xAC00, 0xD7A3}, {0x1100, 0x11FF}, {0x3130, 0x318F}});
    if (code == "en-TW")
        return anyIn(text, {han, hanA});
    return true;
}

TEST(LanguageFiles, TranslationsAreWrittenInTheirOwnLanguage)
{
    const auto drawn = scriptKeys();
    const auto english = leaves(languagetest::languageFile("en-US"));
    for (const auto& code : Codes) {
        if (code == "en-US")
            continue;
        const auto& allowed = SameAsEnglish.at(code);
        for (const auto& [key, value] : leaves(languagetest::languageFile(code))) {
            if (drawn.count(key) || allowed.count(key) || !value.is_string())
                continue;
            const auto source = english.find(key);
            if (source != english.end()) {
                EXPECT_NE(value, source->second) << code << " leaves " << key << " in English";
            }
            EXPECT_TRUE(writtenIn(code, helper::utf8_to_wide(value.get<std::string>())))
                << code << " " << key << ": " << value.get<std::string>();
        }
        // An allow-list entry that names no key hides nothing and only misleads.
        for (const auto& key : allowed)
            EXPECT_TRUE(english.count(key)) << code << " allows an unknown key " << key;
    }
}

TEST(LanguageFiles, TextsTheScriptsDrawIntoImagesStayLatin)
{
    // The image fonts of the data folder have Latin glyphs only.
    const auto drawn = scriptKeys();
    ASSERT_FALSE(drawn.empty());
    for (const auto& code : Codes) {
        const auto texts = leaves(languagetest::languageFile(code));
        for (const auto& key : drawn) {
            const auto found = texts.find(key);
            ASSERT_TRUE(found != texts.end() && found->second.is_string()) << code << " " << key;
            const std::wstring text = helper::utf8_to_wide(found->second.get<std::string>());
            EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](wchar_t c) { return c < 0x250; }))
                << code << " " << key << ": " << found->second.get<std::string>();
        }
    }
}

} // namespace

#include "helper/static_tables.h"

#include <QtCore/qnamespace.h>

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <mutex>
#include <utility>

const std::vector<std::wstring> HotkeyNames = {L"Space", L"Enter"};
const std::vector<std::wstring> ImageFileTypes = {L"PNG", L"BMP", L"JPG", L"TGA"};
const std::vector<std::wstring> TimeStampFormats = {L"HH_MM_SS", L"DD_MM_YY_HH_MM_SS"};

const std::vector<std::wstring> ImageFileFilters = {L"Bitmap (*.bmp)", L"PNG Files (*.png)", L"JPEG Files (*.jpg)"};

const std::map<std::wstring, std::wstring> LanguageCodes = {
    {L"German", L"de-DE"},
    {L"English", L"en-US"},
    {L"Korean", L"en-KR"},
    {L"Chinese", L"en-TW"},
    {L"Japanese", L"ja-JP"},
};

namespace {

// Pairs are inserted in this order and the first pair of a Qt key wins: Key_Shift appears twice
// (left and right shift) and keeps the left one, as Qt does not tell the two apart.
std::map<int32_t, int32_t> build_qt_key_table()
{
    const std::initializer_list<std::pair<int32_t, int32_t>> pairs = {
        {Qt::Key_unknown, 0},     // KEY_RESERVED
        {Qt::Key_Escape, 1},      // KEY_ESC
        {Qt::Key_1, 2},           // KEY_NUM_1
        {Qt::Key_2, 3},
        {Qt::Key_3, 4},
        {Qt::Key_4, 5},
        {Qt::Key_5, 6},
        {Qt::Key_6, 7},
        {Qt::Key_7, 8},
        {Qt::Key_8, 9},
        {Qt::Key_9, 10},          // KEY_NUM_9
        {Qt::Key_0, 11},          // KEY_NUM_0
        {Qt::Key_Minus, 12},      // KEY_MINUS
        {Qt::Key_Equal, 13},      // KEY_EQUAL
        {Qt::Key_Backspace, 14},  // KEY_BACKSPACE
        {Qt::Key_Tab, 15},        // KEY_TAB
        {Qt::Key_Q, 16},
        {Qt::Key_W, 17},
        {Qt::Key_E, 18},
        {Qt::Key_R, 19},
        {Qt::Key_T, 20},
        {Qt::Key_Y, 21},
        {Qt::Key_U, 22},
        {Qt::Key_I, 23},
        {Qt::Key_O, 24},
        {Qt::Key_P, 25},
        {Qt::Key_BracketLeft, 26},  // KEY_LEFTBRACE
        {Qt::Key_BracketRight, 27}, // KEY_RIGHTBRACE
        {Qt::Key_Enter, 28},        // KEY_ENTER
        {Qt::Key_Return, 28},       // KEY_ENTER
        {Qt::Key_Control, 29},      // KEY_LEFTCTRL
        {Qt::Key_A, 30},
        {Qt::Key_S, 31},
        {Qt::Key_D, 32},
        {Qt::Key_F, 33},
        {Qt::Key_G, 34},
        {Qt::Key_H, 35},
        {Qt::Key_J, 36},
        {Qt::Key_K, 37},
        {Qt::Key_L, 38},
        {Qt::Key_Semicolon, 39},  // KEY_SEMICOLON
        {Qt::Key_Apostrophe, 40}, // KEY_APOSTROPHE
        {Qt::Key_Igrave, 41},     // KEY_GRAVE
        {Qt::Key_Shift, 42},      // KEY_LEFTSHIFT
        {Qt::Key_Backslash, 43},  // KEY_BACKSLASH
        {Qt::Key_Z, 44},
        {Qt::Key_X, 45},
        {Qt::Key_C, 46},
        {Qt::Key_V, 47},
        {Qt::Key_B, 48},
        {Qt::Key_N, 49},
        {Qt::Key_M, 50},
        {Qt::Key_Comma, 51},      // KEY_COMMA
        {Qt::Key_Period, 52},     // KEY_DOT
        {Qt::Key_Slash, 53},      // KEY_SLASH
        {Qt::Key_Shift, 54},      // KEY_RIGHTSHIFT: not stored, the left shift came first
        {Qt::Key_multiply, 55},   // KEY_KPASTERISK
        {Qt::Key_Alt, 56},        // KEY_LEFTALT
        {Qt::Key_Space, 57},      // KEY_SPACE
        {Qt::Key_CapsLock, 58},   // KEY_CAPSLOCK
        {Qt::Key_F1, 59},
        {Qt::Key_F2, 60},
        {Qt::Key_F3, 61},
        {Qt::Key_F4, 62},
        {Qt::Key_F5, 63},
        {Qt::Key_F6, 64},
        {Qt::Key_F7, 65},
        {Qt::Key_F8, 66},
        {Qt::Key_F9, 67},
        {Qt::Key_F10, 68},
        {Qt::Key_NumLock, 69},    // KEY_NUMLOCK
        {Qt::Key_ScrollLock, 70}, // KEY_SCROLLLOCK
        {Qt::Key_F11, 87},
        {Qt::Key_F12, 88},
        {Qt::Key_SysReq, 99},     // KEY_SYSRQ
        {Qt::Key_AltGr, 100},     // KEY_RIGHTALT
        {Qt::Key_Home, 102},
        {Qt::Key_Up, 103},
        {Qt::Key_PageUp, 104},
        {Qt::Key_Left, 105},
        {Qt::Key_Right, 106},
        {Qt::Key_End, 107},
        {Qt::Key_Down, 108},
        {Qt::Key_PageDown, 109},
        {Qt::Key_Insert, 110},
        {Qt::Key_Delete, 111},    // KEY_DELETE_
        {Qt::Key_Pause, 119},
        {Qt::Key_F13, 183},
        {Qt::Key_F14, 184},
        {Qt::Key_F15, 185},
        {Qt::Key_F16, 186},
        {Qt::Key_F17, 187},
        {Qt::Key_F18, 188},
        {Qt::Key_F19, 189},
        {Qt::Key_F20, 190},
        {Qt::Key_F21, 191},
        {Qt::Key_F22, 192},
        {Qt::Key_F23, 193},
        {Qt::Key_F24, 194},
        // The rows above for the grave accent and the keypad asterisk name the Latin-1 letters
        // that share their codes (I with grave, multiplication sign); these are the keys meant.
        {Qt::Key_QuoteLeft, 41},  // KEY_GRAVE
        {Qt::Key_Asterisk, 55},   // KEY_KPASTERISK
    };
    std::map<int32_t, int32_t> table;
    for (const auto& pair : pairs)
        table.insert(pair);
    return table;
}

constexpr int32_t kNoKey = 240;

struct LanguageHolder {
    std::mutex mutex;
    std::shared_ptr<const nlohmann::json> json = std::make_shared<const nlohmann::json>();
    std::wstring code = L"en-US";
    std::shared_ptr<const nlohmann::json> english;
};

LanguageHolder& language_holder()
{
    static LanguageHolder holder;
    return holder;
}

} // namespace

const std::map<int32_t, int32_t> QtKeyToKeysTable = build_qt_key_table();

int32_t QtKeyToKeys(int32_t qtKey)
{
    const auto it = QtKeyToKeysTable.find(qtKey);
    return it == QtKeyToKeysTable.end() ? kNoKey : it->second;
}

LanguageState current_language_state()
{
    auto& holder = language_holder();
    std::lock_guard lock(holder.mutex);
    return {holder.json, holder.code, holder.english};
}

void set_language_state(nlohmann::json json, std::wstring code, std::shared_ptr<const nlohmann::json> english)
{
    set_language_state(std::make_shared<const nlohmann::json>(std::move(json)), std::move(code), std::move(english));
}

void set_language_state(std::shared_ptr<const nlohmann::json> json, std::wstring code,
                        std::shared_ptr<const nlohmann::json> english)
{
    if (!json)
        json = std::make_shared<const nlohmann::json>();
    auto& holder = language_holder();
    std::lock_guard lock(holder.mutex);
    holder.json.swap(json);
    holder.code.swap(code);
    holder.english.swap(english);
    // The previous language is released after the lock, when its last reader lets it go.
}

std::shared_ptr<const nlohmann::json> LanguageJson()
{
    auto& holder = language_holder();
    std::lock_guard lock(holder.mutex);
    return holder.json;
}

std::wstring CurrentLanguage()
{
    auto& holder = language_holder();
    std::lock_guard lock(holder.mutex);
    return holder.code;
}

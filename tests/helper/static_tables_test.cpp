/*
 * Pins the contents of the constant tables: the map from Qt keys to key codes, the lists of
 * choices, the language codes and the language state before anything is loaded. The key test goes
 * through QtKeyToKeys and then looks at the table behind it, so that both the lookup with its
 * fallback and the stored pairs are covered.
 */
#include "helper/static_tables.h"

#include "gx/types/keys.h"

#include <QtCore/qnamespace.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

// Several Qt keys may share one code, as Key_Return and Key_Enter do, so the map cannot be
// reversed. Key_unknown has a pair of its own and gives KEY_RESERVED, which is not the same case
// as a key without a pair, such as Key_Meta, which gives NoKey.
TEST(StaticTables, QtKeysMapToTheDrawingLayersKeyCodes)
{
    struct Row {
        const char* qt;
        int32_t qtKey;
        int32_t code;
    } rows[] = {
        {"Key_Shift (first of its two pairs)", Qt::Key_Shift, cvngx::KEY_LEFTSHIFT},
        {"Key_Return", Qt::Key_Return, cvngx::KEY_ENTER},
        {"Key_Enter", Qt::Key_Enter, cvngx::KEY_ENTER},
        {"Key_unknown", Qt::Key_unknown, cvngx::KEY_RESERVED},
        {"Key_1", Qt::Key_1, cvngx::KEY_NUM_1},
        {"Key_0", Qt::Key_0, cvngx::KEY_NUM_0},
        {"Key_Q", Qt::Key_Q, cvngx::KEY_Q},
        {"Key_P", Qt::Key_P, cvngx::KEY_P},
        {"Key_A", Qt::Key_A, cvngx::KEY_A},
        {"Key_L", Qt::Key_L, cvngx::KEY_L},
        {"Key_Z", Qt::Key_Z, cvngx::KEY_Z},
        {"Key_M", Qt::Key_M, cvngx::KEY_M},
        {"Key_Igrave", Qt::Key_Igrave, cvngx::KEY_GRAVE},
        {"Key_multiply", Qt::Key_multiply, cvngx::KEY_KPASTERISK},
        {"Key_QuoteLeft", Qt::Key_QuoteLeft, cvngx::KEY_GRAVE},
        {"Key_Asterisk", Qt::Key_Asterisk, cvngx::KEY_KPASTERISK},
        {"Key_Period", Qt::Key_Period, cvngx::KEY_DOT},
        {"Key_AltGr", Qt::Key_AltGr, cvngx::KEY_RIGHTALT},
        {"Key_F10", Qt::Key_F10, cvngx::KEY_F10},
        {"Key_F11", Qt::Key_F11, cvngx::KEY_F11},
        {"Key_F12", Qt::Key_F12, cvngx::KEY_F12},
        {"Key_F13", Qt::Key_F13, cvngx::KEY_F13},
        {"Key_F24", Qt::Key_F24, cvngx::KEY_F24},
        {"Key_SysReq", Qt::Key_SysReq, cvngx::KEY_SYSRQ},
        {"Key_Delete", Qt::Key_Delete, cvngx::KEY_DELETE_},
        {"Key_Pause", Qt::Key_Pause, cvngx::KEY_PAUSE},
        {"Key_Meta (no row)", Qt::Key_Meta, cvngx::NoKey},
        {"Key_Menu (no row)", Qt::Key_Menu, cvngx::NoKey},
        {"-1 (no row)", -1, 240},
    };
    for (const auto& r : rows) {
        // Adds the row's label to a failure, which would otherwise show two bare numbers.
        SCOPED_TRACE(r.qt);
        EXPECT_EQ(QtKeyToKeys(r.qtKey), r.code);
    }
    // 101 pairs, of which the second Key_Shift is not stored; no Qt key gives the right shift.
    EXPECT_EQ(QtKeyToKeysTable.size(), 100u);
    // Looks at every stored code, since the lookup above proves only that Key_Shift itself gives
    // the left shift.
    for (const auto& [qt, code] : QtKeyToKeysTable)
        EXPECT_NE(code, cvngx::KEY_RIGHTSHIFT) << qt;
}

TEST(StaticTables, ChoicesAndLanguages)
{
    using L = std::vector<std::wstring>;
    EXPECT_EQ(HotkeyNames, (L{L"Space", L"Enter"}));
    EXPECT_EQ(ImageFileTypes, (L{L"PNG", L"BMP", L"JPG", L"TGA"}));
    EXPECT_EQ(TimeStampFormats, (L{L"HH_MM_SS", L"DD_MM_YY_HH_MM_SS"}));
    // Order matters in these comparisons, and the two image lists do not run in parallel: PNG is
    // at index 0 among the types but at index 1 among the filters, so an index into one must not
    // be used for the other.
    EXPECT_EQ(ImageFileFilters, (L{L"Bitmap (*.bmp)", L"PNG Files (*.png)", L"JPEG Files (*.jpg)"}));

    L names;
    for (const auto& [name, code] : LanguageCodes)
        names.push_back(name);
    // Iteration must give the names in alphabetical order; a container without a fixed order would
    // break this check.
    EXPECT_EQ(names, (L{L"Chinese", L"English", L"German", L"Japanese", L"Korean"}));
    EXPECT_EQ(LanguageCodes.at(L"Korean"), L"en-KR");
    EXPECT_EQ(LanguageCodes.at(L"Chinese"), L"en-TW");
    EXPECT_EQ(LanguageCodes.at(L"German"), L"de-DE");
}

TEST(StaticTables, NoLanguageBeforeTheFirstLoad)
{
    // Each test runs in a process of its own, so this is the state the program starts with.
    EXPECT_EQ(CurrentLanguage(), L"en-US");
    // The pointer must be set although nothing is loaded: what it points to is a JSON null. The
    // check is an ASSERT because the next line dereferences the pointer.
    ASSERT_TRUE(LanguageJson());
    EXPECT_TRUE(LanguageJson()->is_null());
}

} // namespace

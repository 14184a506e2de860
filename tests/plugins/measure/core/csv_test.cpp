/*
 * Checks the CSV export of measured objects byte for byte: the header, one row per measured value,
 * the units and the number format. The fixture sets up a workspace calibrated to 10 pixels per
 * millimetre; the tests add objects given in pixels, export them and compare the file with text
 * worked out by hand. The last test calls csvText directly with a fake context, bypassing the
 * workspace.
 */
#include "helper/files.h"
#include "helper/utf8.h"
#include "plugins/measure/core/circle_object.h"
#include "plugins/measure/core/csv_export.h"
#include "plugins/measure/core/rectangle_object.h"
#include "plugins/measure/core/shape_objects.h"
#include "plugins/measure/core/workspace.h"

#include "measure_fakes.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Dodadar;
using cvngx::Vec2f;
using Points = std::vector<Vec2f>;

namespace {

const std::string kHeader = "\"Object Type\",\"Unit of Measurement\",\"ID\",\"Value\",\"Unit\"\n";

// An object whose id the counter would reach only after 2^31 objects.
class NegativeIdLine : public LineObject {
public:
    using LineObject::LineObject;
    // Makes the id column show that a negative id is written with its sign.
    int id() const override { return -7; }
};

class MeasureCoreCsv : public ::testing::Test {
protected:
    MeasureCoreCsv()
    {
        link->setView(std::make_shared<measure_test::FakeView>());
        // The configuration exists only once a device is set, so this comes before the
        // calibration. The parameters are changed on the workspace's own configuration object and
        // take effect without a save.
        ws->setDevice({L"Cam", L""});
        const auto m = ws->selectedConfiguration();
        m->unitParameter->setValue(L"Millimeter");
        m->dotsPerUnitParameter->setValue(10.f);
    }
    std::wstring target(const std::string& name) { return helper::from_path(dir / name); }
    std::string read(const std::string& name) { return testsupport::read_file_bytes(dir / name); }

    // Members are built in this order and destroyed in reverse: ws needs link to exist first, and
    // its destructor writes a configuration file while home still redirects the settings
    // directory.
    measure_test::SettingsHome home;
    testsupport::TempDir dir;
    std::shared_ptr<measure_test::FakeLink> link = std::make_shared<measure_test::FakeLink>();
    std::shared_ptr<Workspace> ws = std::make_shared<Workspace>(nullptr, link);
};

TEST_F(MeasureCoreCsv, TheRectangleExample)
{
    // 25 by 40 pixels at 10 per millimetre are 2.5 by 4 mm. The area is divided by the scale
    // twice: 1000 / 100 = 10 mm².
    const auto r = std::make_shared<RectangleObject>(ws.get(), Points{{0, 0}, {25, 40}});
    ws->addObject(r);
    ASSERT_TRUE(ws->exportCSV(target("r.csv")));
    const std::string id = std::to_string(r->id());
    EXPECT_EQ(read("r.csv"), kHeader + "\"Rectangle\",\"Area\",\"" + id + "\",\"10.000000\",\"mm\xC2\xB2\"\n" +
                                 "\"Rectangle\",\"Width\",\"" + id + "\",\"2.500000\",\"mm\"\n" +
                                 "\"Rectangle\",\"Height\",\"" + id + "\",\"4.000000\",\"mm\"\n");
}

TEST_F(MeasureCoreCsv, EveryKindOfRowByteForByte)
{
    ws->addObject(std::make_shared<CircleObject>(ws.get(), Points{{100, 100}, {110, 100}}));
    ws->addObject(std::make_shared<AngleObject>(ws.get(), Points{{10, 0}, {0, 0}, {0, 10}}));
    // Same points as the line after it, yet its length stays in pixels: 50 against 50 / 10 = 5 for
    // the line. Its type appears as "Unknown".
    ws->addObject(std::make_shared<CalibrationObject>(ws.get(), Points{{0, 0}, {30, 40}}));
    ws->addObject(std::make_shared<NegativeIdLine>(ws.get(), Points{{0, 0}, {30, 40}}));
    // A 4 by 3 mm right triangle: area 6, perimeter 4 + 3 + 5 = 12. The configuration still has
    // its default of two decimals, but the file has six.
    ws->addObject(std::make_shared<PolygonObject>(ws.get(), Points{{0, 0}, {40, 0}, {40, 30}}));
    const auto o = ws->objects();
    const std::string expected =
        kHeader +
        fmt::format("\"Circle\",\"Area\",\"{0}\",\"3.141593\",\"mm\xC2\xB2\"\n"
                    "\"Circle\",\"Perimeter\",\"{0}\",\"6.283185\",\"mm\"\n"
                    "\"Circle\",\"Diameter\",\"{0}\",\"2.000000\",\"mm\"\n"
                    "\"Circle\",\"Radius\",\"{0}\",\"1.000000\",\"mm\"\n",
                    o[0]->id()) +
        fmt::format("\"Angle\",\"Angle\",\"{}\",\"90.000000\",\"\xC2\xB0\"\n", o[1]->id()) +
        fmt::format("\"Unknown\",\"Length\",\"{}\",\"50.000000\",\"mm\"\n", o[2]->id()) +
        "\"Line\",\"Length\",\"-7\",\"5.000000\",\"mm\"\n" +
        fmt::format("\"Polygon\",\"Area\",\"{0}\",\"6.000000\",\"mm\xC2\xB2\"\n"
                    "\"Polygon\",\"Perimeter\",\"{0}\",\"12.000000\",\"mm\"\n",
                    o[4]->id());
    ASSERT_TRUE(ws->exportCSV(target("all.csv")));
    EXPECT_EQ(read("all.csv"), expected);

    testsupport::ScopedLocale german("de_DE.UTF-8");
    // If the locale is not installed the test fails here; otherwise the comparison would pass
    // without having tried a decimal comma.
    ASSERT_TRUE(german.ok());
    ASSERT_TRUE(ws->exportCSV(target("de.csv")));
    EXPECT_EQ(read("de.csv"), expected);
}

TEST_F(MeasureCoreCsv, NoFileWithoutObjects)
{
    // The workspace refuses an empty list before a file is created, whereas csvText on its own
    // returns just the header.
    EXPECT_FALSE(ws->exportCSV(target("none.csv")));
    EXPECT_FALSE(std::filesystem::exists(dir / "none.csv"));
}

TEST_F(MeasureCoreCsv, AFailedWriteKeepsTheOldFile)
{
    testsupport::write_file_bytes(dir / "old.csv", "old");
    ws->addObject(std::make_shared<LineObject>(ws.get(), Points{{0, 0}, {30, 40}}));
    helper::test_seams::set_write_fault([](const std::filesystem::path&) { return true; });
    testsupport::LogCapture log;
    EXPECT_FALSE(ws->exportCSV(target("old.csv")));
    helper::test_seams::set_write_fault(nullptr);
    EXPECT_TRUE(log.contains("Failed to save CSV."));
    EXPECT_EQ(read("old.csv"), "old");
}

TEST(MeasureCoreCsvText, UnitsAreTakenAsGiven)
{
    // Without a magnification the workspace answers "cm"; the text takes whatever unit it gets.
    measure_test::FakeContext c;
    const std::vector<std::shared_ptr<IMeasureObject>> list{
        std::make_shared<LineObject>(&c, Points{{0, 0}, {3, 4}})};
    EXPECT_EQ(csvText(list, "\xC2\xB5m"),
              kHeader + fmt::format("\"Line\",\"Length\",\"{}\",\"5.000000\",\"\xC2\xB5m\"\n", list[0]->id()));
    EXPECT_EQ(csvText({}, "cm"), kHeader);
}

} // namespace

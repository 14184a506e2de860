/*
 * Checks saving and loading of drawn objects in .oqmo files, which hold each object's type, look,
 * points and the same points relative to the image size. Small helpers build such files as text,
 * so that tests can damage or alter a single value, while other tests go through saveObjects and a
 * second workspace. A load replaces the whole list as one undo step, fits the points to the
 * current image and leaves out elements it cannot use. If the file as a whole cannot be read, the
 * workspace stays as it was. The views used report a turn and mirrors, as these affect how the
 * relative points are understood.
 */
#include "helper/directories.h"
#include "helper/files.h"
#include "helper/utf8.h"
#include "plugins/measure/core/circle_object.h"
#include "plugins/measure/core/rectangle_object.h"
#include "plugins/measure/core/shape_objects.h"
#include "plugins/measure/core/workspace.h"

#include "measure_fakes.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <memory>
#include <string>
#include <vector>

using namespace Dodadar;
using measure_test::FakeLink;
using measure_test::FakeView;
using cvngx::Vec2f;
using Points = std::vector<Vec2f>;

namespace {

// One element of the file, with its points' relative points over the size (a 640 × 480 image
// unless given).
std::string element(int type, const Points& points, Vec2f over = {640, 480})
{
    // p collects the points and r the relative points; the comma goes in only once something
    // precedes it, so an empty list gives valid JSON.
    std::string p;
    std::string r;
    for (const auto& v : points) {
        p += (p.empty() ? "" : ",") + fmt::format(R"({{"x":{},"y":{}}})", v.x, v.y);
        r += (r.empty() ? "" : ",") + fmt::format(R"({{"x":{},"y":{}}})", v.x / over.x, v.y / over.y);
    }
    // Doubled braces are fmt's escape for one literal brace. Tests search this text for pieces
    // such as "lineWidth":1.0 and "edgeSize":5, so a change in spelling or spacing here has to be
    // made there too.
    return fmt::format(R"({{"appearance":{{"edgeColor":-16745780,"edgeOverColor":-65536,"edgeSize":5,)"
                       R"("lineColor":-1,"lineWidth":1.0}},"points":[{}],"relativePoints":[{}],"type":{}}})",
                       p, r, type);
}

std::string file(const std::vector<std::string>& elements)
{
    std::string text = R"({"objects":[)";
    for (size_t i = 0; i < elements.size(); ++i)
        text += (i ? "," : "") + elements[i];
    return text + "]}";
}

// Type numbers used in this suite are 1 for a line, 3 polygon, 4 rectangle, 5 circle and 6 angle.
const std::string kLine = element(1, {{10, 20}, {30, 40}});

// Replaces the first occurrence only. If the text is not found, std::string::replace throws, so a
// pattern that no longer matches cannot leave the input silently unchanged.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    text.replace(text.find(from), from.size(), to);
    return text;
}
const std::string kCircle = element(5, {{100, 100}, {110, 100}});

class MeasureCoreObjectsFile : public ::testing::Test {
protected:
    MeasureCoreObjectsFile()
    {
        // The view is in place before the workspace is bound to its device.
        link->setView(std::make_shared<FakeView>());
        ws = makeWorkspace(link);
    }
    std::shared_ptr<Workspace> makeWorkspace(std::shared_ptr<FakeLink> l)
    {
        auto w = std::make_shared<Workspace>(nullptr, std::move(l));
        w->setDevice({L"Cam", L""});
        return w;
    }
    std::string path(const std::string& name) { return (dir / name).string(); }
    std::string write(const std::string& name, const std::string& text)
    {
        testsupport::write_file_bytes(dir / name, text);
        return path(name);
    }
    // The cast to a reference throws std::bad_cast for an object without vertices, which fails the
    // test.
    std::vector<Points> allPoints(const Workspace& w)
    {
        std::vector<Points> all;
        for (const auto& o : w.objects())
            all.push_back(dynamic_cast<VertexObject&>(*o).points());
        return all;
    }

    // ws comes last and so is destroyed first: its destructor writes the configuration file while
    // home still points into the temporary folder.
    measure_test::SettingsHome home;
    testsupport::TempDir dir;
    std::shared_ptr<FakeLink> link = std::make_shared<FakeLink>();
    std::shared_ptr<Workspace> ws;
};

TEST_F(MeasureCoreObjectsFile, SaveLoadCompare)
{
    ws->addObject(std::make_shared<LineObject>(ws.get(), Points{{10.5f, 20}, {30, 40}}));
    ws->addObject(std::make_shared<MultilineObject>(ws.get(), Points{{1, 2}, {3, 4}, {5, 6}}));
    ws->addObject(std::make_shared<PolygonObject>(ws.get(), Points{{1, 2}, {30, 4}, {5, 60}}));
    ws->addObject(std::make_shared<RectangleObject>(ws.get(), Points{{1, 2}, {30, 40}}));
    ws->addObject(std::make_shared<CircleObject>(ws.get(), Points{{100, 100}, {0.1f, 0.2f}}));
    ws->addObject(std::make_shared<AngleObject>(ws.get(), Points{{1, 2}, {3, 4}, {5, 7}}));
    // Added last, so that it can be taken off the expected list with pop_back; a calibration line
    // is saved but not loaded.
    ws->addObject(std::make_shared<CalibrationObject>(ws.get(), Points{{64, 240}, {576, 240}}));
    ASSERT_TRUE(ws->saveObjects(helper::utf8_to_wide(path("a.oqmo"))));
    const std::string saved = testsupport::read_file_bytes(dir / "a.oqmo");
    EXPECT_EQ(saved, ws->objectsToJson());
    EXPECT_EQ(saved.substr(0, 19), "{\n    \"objects\": [\n");

    auto other = makeWorkspace(link);
    EXPECT_TRUE(other->loadObjects(path("a.oqmo"))) << "the calibration line is skipped, not damaged";
    auto expected = ws->objects();
    expected.pop_back();
    ASSERT_EQ(other->objects().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& a = dynamic_cast<VertexObject&>(*expected[i]);
        const auto& b = dynamic_cast<VertexObject&>(*other->objects()[i]);
        EXPECT_EQ(a.type(), b.type());
        // The relative points are compared exactly, as they are what the file carries; the points
        // are computed from them again and may differ by rounding.
        EXPECT_EQ(a.relativePoints(), b.relativePoints());
        // Fitted to the image through the relative points: equal up to rounding.
        ASSERT_EQ(a.points().size(), b.points().size());
        for (size_t k = 0; k < a.points().size(); ++k) {
            EXPECT_NEAR(a.points()[k].x, b.points()[k].x, 1e-4f);
            EXPECT_NEAR(a.points()[k].y, b.points()[k].y, 1e-4f);
        }
        EXPECT_EQ(a.lineColor(), b.lineColor());
        EXPECT_EQ(a.edgeColor(), b.edgeColor());
        EXPECT_EQ(a.edgeOverColor(), b.edgeOverColor());
        EXPECT_EQ(a.edgeSize(), b.edgeSize());
        EXPECT_EQ(a.lineWidth(), b.lineWidth());
    }
    EXPECT_EQ(dynamic_cast<CircleObject&>(*other->objects()[4]).radiusPixels(),
              dynamic_cast<CircleObject&>(*expected[4]).radiusPixels());
}

TEST_F(MeasureCoreObjectsFile, ALoadFitsTheDrawingsToThisDevicesImage)
{
    auto big = std::make_shared<FakeLink>();
    // Twice the 640 × 480 of the loading device, so each coordinate is halved: 100 / 1280 × 640 =
    // 50. These fractions are exact in binary, which allows comparison without a tolerance.
    big->setFormat({1280, 960});
    auto from = makeWorkspace(big);
    from->addObject(std::make_shared<LineObject>(from.get(), Points{{100, 240}, {1280, 960}}));
    ASSERT_TRUE(from->saveObjects(helper::utf8_to_wide(path("big.oqmo"))));

    EXPECT_TRUE(ws->loadObjects(path("big.oqmo")));
    EXPECT_EQ(allPoints(*ws), (std::vector<Points>{{{50, 120}, {640, 480}}}));
}

// A workspace whose view shows the 640 × 480 format turned and mirrored as given.
struct TurnedView {
    TurnedView(float angle, bool flipH, bool flipV)
    {
        view->angle = angle;
        view->flipH = flipH;
        view->flipV = flipV;
        // A quarter turn swaps the shown width and height, while the device's format stays 640 ×
        // 480. FakeView only reports the turn; it does not rotate points itself.
        view->displayed = angle == 90 || angle == 270 ? Vec2f{480, 640} : Vec2f{640, 480};
        link->setView(view);
        ws->setDevice({L"Cam", L""});
    }
    std::shared_ptr<FakeView> view = std::make_shared<FakeView>();
    std::shared_ptr<FakeLink> link = std::make_shared<FakeLink>();
    std::shared_ptr<Workspace> ws = std::make_shared<Workspace>(nullptr, link);
};

void expectPoints(const std::vector<Points>& actual, const std::vector<Points>& expected, float tolerance = 1e-3f)
{
    // The sizes are asserted before any indexing. A failed ASSERT leaves just this helper, and the
    // calling test goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t o = 0; o < actual.size(); ++o) {
        ASSERT_EQ(actual[o].size(), expected[o].size()) << o;
        for (size_t i = 0; i < actual[o].size(); ++i) {
            EXPECT_NEAR(actual[o][i].x, expected[o][i].x, tolerance) << o << " " << i;
            EXPECT_NEAR(actual[o][i].y, expected[o][i].y, tolerance) << o << " " << i;
        }
    }
}

// The file's relative points are the points as shown divided by the format, not turned: with
// the view on its side a vertical line at x 240 of the 480 shown columns has the relative x
// 240 / 640. Such a file loads where it was drawn, 320 pixels long.
TEST_F(MeasureCoreObjectsFile, AFileOnItsSideLoadsAsSavedAtTheSameFormatAndTurn)
{
    const Points vertical{{240, 160}, {240, 480}};
    for (float angle : {90.f, 270.f}) {
        SCOPED_TRACE(angle);
        TurnedView turned(angle, false, false);
        ASSERT_TRUE(turned.ws->loadObjects(write("side.oqmo", file({element(1, vertical)}))));
        expectPoints(allPoints(*turned.ws), {vertical});
        // length() is in units, so multiplying by the pixels per unit gives pixels again: 3.2 cm ×
        // 100 = 320.
        EXPECT_NEAR(dynamic_cast<LineObject&>(*turned.ws->objects().at(0)).length() * turned.ws->dotsPerUnit(), 320.f,
                    1e-3f);
    }
}

// Files that kept the relative points over the picture as shown (480 × 640 on its side) are
// told by their points and load as saved too.
TEST_F(MeasureCoreObjectsFile, AFileWithRelativePointsOverThePictureAsShownLoadsAsSaved)
{
    // Over 480 × 640 the first point's relative x is 240 / 480 = 0.5, whereas the usual rule gives
    // 240 / 640 = 0.375. Since the file holds the points as well, the two kinds can be told apart.
    const Points vertical{{240, 160}, {240, 480}};
    const Points box{{100, 50}, {400, 50}, {400, 600}, {100, 600}};
    for (float angle : {90.f, 270.f}) {
        SCOPED_TRACE(angle);
        TurnedView turned(angle, false, false);
        ASSERT_TRUE(turned.ws->loadObjects(
            write("shown.oqmo", file({element(1, vertical, {480, 640}), element(4, box, {480, 640})}))));
        expectPoints(allPoints(*turned.ws), {vertical, box});
    }
}

// Saved and loaded at the same format, turn and mirrors, every point comes back; the file holds
// the relative points by its rule whatever the view.
TEST_F(MeasureCoreObjectsFile, ARoundTripAtEveryTurnAndMirrorKeepsEveryPoint)
{
    // No coordinate exceeds 470, so the drawing lies inside the picture both upright and on its
    // side.
    const std::vector<Points> drawing{{{10.5f, 20.25f}, {470, 30}},
                                      {{100, 50}, {400, 50}, {400, 470}, {100, 470}},
                                      {{200, 200}, {260, 240}},
                                      {{12, 14}, {300, 460}, {450, 100}}};
    for (float angle : {0.f, 90.f, 180.f, 270.f}) {
        for (bool flipH : {false, true}) {
            for (bool flipV : {false, true}) {
                SCOPED_TRACE(::testing::Message() << angle << " " << flipH << flipV);
                TurnedView from(angle, flipH, flipV);
                from.ws->addObject(std::make_shared<LineObject>(from.ws.get(), drawing[0]));
                // Built from two opposite corners, but the rectangle keeps all four, in the order
                // listed in the drawing.
                from.ws->addObject(
                    std::make_shared<RectangleObject>(from.ws.get(), Points{drawing[1][0], drawing[1][2]}));
                from.ws->addObject(std::make_shared<CircleObject>(from.ws.get(), drawing[2]));
                from.ws->addObject(std::make_shared<PolygonObject>(from.ws.get(), drawing[3]));
                ASSERT_TRUE(from.ws->saveObjects(helper::utf8_to_wide(path("round.oqmo"))));

                // The file itself is examined, not just the result of loading it: an error made
                // alike in saving and loading would cancel out in the round trip.
                const auto saved = nlohmann::json::parse(testsupport::read_file_bytes(dir / "round.oqmo"));
                for (const auto& object : saved.at("objects")) {
                    const auto& points = object.at("points");
                    const auto& relative = object.at("relativePoints");
                    ASSERT_EQ(points.size(), relative.size());
                    for (size_t i = 0; i < points.size(); ++i) {
                        EXPECT_NEAR(relative[i].at("x").get<double>(), points[i].at("x").get<double>() / 640, 1e-6);
                        EXPECT_NEAR(relative[i].at("y").get<double>(), points[i].at("y").get<double>() / 480, 1e-6);
                    }
                }

                // A second workspace with an equal view, so nothing can be left over in memory
                // from the one that saved.
                TurnedView to(angle, flipH, flipV);
                ASSERT_TRUE(to.ws->loadObjects(path("round.oqmo")));
                expectPoints(allPoints(*to.ws), drawing);
            }
        }
    }
}

TEST_F(MeasureCoreObjectsFile, OneUndoUndoesALoad)
{
    ws->addObject(std::make_shared<LineObject>(ws.get(), Points{{1, 1}, {2, 2}}));
    const auto kept = ws->objects()[0];
    // The line is selected and hit at its own first point before the load, so that the workspace
    // has references to an object about to be replaced.
    ws->select(kept, false);
    ws->hitTest({1, 1}, false);
    // Counted after the setup steps; the load may add exactly one step and call the changed
    // handler exactly once.
    const size_t steps = ws->snapshotCount();
    int changes = 0;
    ws->changed = [&](app::Plugin::IWorkspace*) { ++changes; };

    EXPECT_TRUE(ws->loadObjects(write("two.oqmo", file({kLine, kCircle}))));
    EXPECT_EQ(ws->objects().size(), 2u);
    EXPECT_EQ(ws->snapshotCount(), steps + 1);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(ws->selectedObjects().empty()) << "the selection named the replaced objects";
    EXPECT_EQ(ws->activeObject(), nullptr);
    ws->undo();
    EXPECT_EQ(allPoints(*ws), (std::vector<Points>{{{1, 1}, {2, 2}}}));
}

TEST_F(MeasureCoreObjectsFile, EmptyListsAndSkippedTypes)
{
    ws->addObject(std::make_shared<LineObject>(ws.get(), Points{{1, 1}, {2, 2}}));
    const size_t steps = ws->snapshotCount();
    // An empty list is a valid file: it clears the drawing and can be undone. A missing "objects"
    // key, tried next, is treated the same, unlike a key that holds something other than a list.
    EXPECT_TRUE(ws->loadObjects(write("empty.oqmo", R"({"objects": []})")));
    EXPECT_TRUE(ws->objects().empty());
    EXPECT_EQ(ws->snapshotCount(), steps + 1);

    ws->addObject(std::make_shared<LineObject>(ws.get(), Points{{1, 1}, {2, 2}}));
    EXPECT_TRUE(ws->loadObjects(write("none.oqmo", R"({"something": 1})")));
    EXPECT_TRUE(ws->objects().empty());

    testsupport::LogCapture log;
    // Types 9 and 7 are passed over without an error and the load still reports success. An
    // unlisted type such as 42 counts as damage instead, see the cases below.
    EXPECT_TRUE(ws->loadObjects(write("skip.oqmo", file({element(9, {{1, 1}, {2, 2}}), kLine,
                                                          element(7, {{1, 1}}), kCircle}))));
    EXPECT_EQ(ws->objects().size(), 2u);
    EXPECT_EQ(log.count(spdlog::level::err), 0u);
}

TEST_F(MeasureCoreObjectsFile, DamagedFiles)
{
    struct Case {
        const char* what;
        std::string text;
        size_t loaded;    // objects after the load; npos: the objects before stay
        bool logged;
    };
    // npos cannot be a real object count, so it can mark the cases in which the load is refused as
    // a whole.
    const size_t unchanged = std::string::npos;
    // Damage to the file as a whole leaves the workspace alone; damage within one element drops
    // that element and loads the rest. 1e39 is a valid double but no float, so one line is lost
    // and two objects remain, while -1e999 exceeds double, fails in the parser and refuses the
    // whole file. A polygon needs at least two points, and a rectangle in the file its four.
    const Case cases[] = {
        {"bad JSON", "{\"objects\": [", unchanged, true},
        {"no text", "", unchanged, true},
        {"top level a list", "[]", unchanged, true},
        {"objects no list", R"({"objects": 5})", unchanged, true},
        {"a number no float holds", file({kLine, replaced(kLine, R"("x":10,)", R"("x":1e39,)"), kCircle}), 2, true},
        {"a number beyond double", file({kLine, replaced(kLine, R"("y":40})", R"("y":-1e999})")}), unchanged, true},
        {"a rectangle of two points", file({element(4, {{1, 1}, {2, 2}}), kLine}), 1, true},
        {"a line of three points", file({element(1, {{1, 1}, {2, 2}, {3, 3}}), kLine}), 1, true},
        {"a circle without points", file({element(5, {}), kLine}), 1, true},
        {"an angle of two", file({element(6, {{1, 1}, {2, 2}}), kLine}), 1, true},
        {"a polygon of one", file({element(3, {{1, 1}}), element(3, {{1, 1}, {2, 2}})}), 1, true},
        {"relative points missing",
         file({kLine, R"({"appearance":{"edgeColor":0,"edgeOverColor":0,"edgeSize":5,"lineColor":0,)"
                      R"("lineWidth":1},"points":[{"x":1,"y":2},{"x":3,"y":4}],"type":1})"}),
         1, true},
        {"an unknown type", file({element(42, {{1, 1}, {2, 2}}), kLine}), 1, true},
        {"a type as text", file({R"({"type":"1"})", kLine}), 1, true},
        {"an element no object", file({"17", kLine}), 1, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto w = makeWorkspace(link);
        w->addObject(std::make_shared<LineObject>(w.get(), Points{{5, 5}, {6, 6}}));
        // Holds pointers, so the comparison after a refused load shows that the very same objects
        // are still there.
        const auto before = w->objects();
        const size_t steps = w->snapshotCount();
        testsupport::LogCapture log;
        // False is expected even where some objects were loaded, so the return value alone does
        // not tell whether the drawing changed. The undo count below does.
        EXPECT_FALSE(w->loadObjects(write("damaged.oqmo", k.text)));
        EXPECT_EQ(log.contains("Failed to deserialize measure objects."), k.logged);
        if (k.loaded == unchanged) {
            EXPECT_EQ(w->objects(), before);
            EXPECT_EQ(w->snapshotCount(), steps);
        } else {
            EXPECT_EQ(w->objects().size(), k.loaded);
            EXPECT_EQ(w->snapshotCount(), steps + 1);
        }
    }
}

TEST_F(MeasureCoreObjectsFile, ColoursOfEitherSignReadAsOpaqueWhite)
{
    std::string text = file({kLine});
    // 14 is the length of the text being replaced. 4294967295 and -1 are the same 32 bits,
    // 0xFFFFFFFF; the file may hold either, but saving writes the signed form.
    text.replace(text.find("\"lineColor\":-1"), 14, "\"lineColor\":4294967295");
    ASSERT_TRUE(ws->loadObjects(write("white.oqmo", text)));
    const auto& line = dynamic_cast<MeasureObject&>(*ws->objects()[0]);
    EXPECT_EQ(line.lineColor(), cvngx::Color(255, 255, 255, 255));
    EXPECT_EQ(line.edgeColor(), cvngx::Color(0, 0x7A, 0xCC, 255));
    EXPECT_NE(ws->objectsToJson().find("\"lineColor\": -1"), std::string::npos);
}

// A file's line width and vertex size keep within the ranges the appearance allows for them,
// as the appearance file's values do.
TEST_F(MeasureCoreObjectsFile, LineWidthAndVertexSizeAreClampedIntoTheAppearanceRanges)
{
    struct Case {
        std::string lineWidth;
        std::string edgeSize;
        float expectedWidth;
        int32_t expectedSize;
    };
    // The ranges are 1 to 10 for the line width and 5 to 10 for the vertex size, so 0 and 3 become
    // 1 and 5. The extreme values show that limiting works on them without wrapping round, and 2.5
    // that a fractional width is kept.
    for (const Case& c : {Case{"0", "3", 1.f, 5}, Case{"25", "40", 10.f, 10}, Case{"-1e30", "-2147483648", 1.f, 5},
                          Case{"1e30", "2147483647", 10.f, 10}, Case{"2.5", "7", 2.5f, 7}}) {
        SCOPED_TRACE(c.lineWidth + " " + c.edgeSize);
        const std::string text = replaced(replaced(kLine, R"("edgeSize":5)", R"("edgeSize":)" + c.edgeSize),
                                          R"("lineWidth":1.0)", R"("lineWidth":)" + c.lineWidth);
        ASSERT_TRUE(ws->loadObjects(write("look.oqmo", file({text}))));
        const auto& line = dynamic_cast<MeasureObject&>(*ws->objects().at(0));
        EXPECT_FLOAT_EQ(line.lineWidth(), c.expectedWidth);
        EXPECT_EQ(line.edgeSize(), c.expectedSize);
    }
}

TEST_F(MeasureCoreObjectsFile, ARelativePathIsReadFromTheSettingsDirectory)
{
    // The bare name is resolved against the settings directory, not the process's working
    // directory, so the file has to be put there.
    testsupport::write_file_bytes(helper::to_path(settings_directory()) / "mine.oqmo", file({kLine}));
    EXPECT_TRUE(ws->loadObjects("mine.oqmo"));
    EXPECT_EQ(ws->objects().size(), 1u);
}

TEST_F(MeasureCoreObjectsFile, AMissingFileChangesNothing)
{
    ws->addObject(std::make_shared<LineObject>(ws.get(), Points{{1, 1}, {2, 2}}));
    const size_t steps = ws->snapshotCount();
    // A missing file is refused like an unreadable one: no object is lost and no undo step is
    // added.
    EXPECT_FALSE(ws->loadObjects(path("nothing-here.oqmo")));
    EXPECT_EQ(ws->objects().size(), 1u);
    EXPECT_EQ(ws->snapshotCount(), steps);
}

TEST_F(MeasureCoreObjectsFile, AFailedSaveKeepsTheOldFile)
{
    const std::string target = write("keep.oqmo", "old");
    ws->addObject(std::make_shared<LineObject>(ws.get(), Points{{1, 1}, {2, 2}}));
    helper::test_seams::set_write_fault([](const std::filesystem::path&) { return true; });
    testsupport::LogCapture log;
    EXPECT_FALSE(ws->saveObjects(helper::utf8_to_wide(target)));
    // Cleared before the last check, so that the failure there comes from the folder that does not
    // exist and not from the hook.
    helper::test_seams::set_write_fault(nullptr);
    EXPECT_TRUE(log.contains("Failed to save measure objects."));
    EXPECT_EQ(testsupport::read_file_bytes(dir / "keep.oqmo"), "old");
    EXPECT_FALSE(ws->saveObjects(L"/nonexistent-folder/x.oqmo"));
}

} // namespace

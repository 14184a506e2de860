// The list of devices the user can open: the import-image entry, then the capture devices.

#include "model/video_device_controller.h"

#include "helper/directories.h"
#include "helper/localization.h"
#include "helper/static_tables.h"
#include "helper/utf8.h"
#include "vcaplib/test_api.h"

#include "model_test_kit.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <thread>

namespace {

using namespace model_test;
using cvn_imagesource::DeviceID;
namespace TestApi = VcapLib::TestApi;

// Checks the device list against simulated cameras that are plugged, unplugged and opened while
// the tests run. The fixture keeps the language and the application directories on entry and puts
// them back afterwards, since tests here replace them. A test that changes the set of cameras asks
// for the list through list_when, because the change shows up only after a delay; the others read
// it directly.
class DeviceList : public SimCameraTest {
protected:
    void SetUp() override
    {
        SimCameraTest::SetUp();
        saved_ = current_language_state();
        saved_data_ = helper::data_directory();
        saved_local_ = helper::local_directory();
    }
    void TearDown() override
    {
        // Restored while the base fixture is still up. Otherwise later tests would go on with the
        // last loaded language and a data directory in a deleted temporary folder.
        helper::set_app_directories(saved_data_, saved_local_);
        set_language_state(*saved_.json, saved_.code);
        SimCameraTest::TearDown();
    }

    static std::vector<std::wstring> display_names(const std::vector<DeviceID>& list)
    {
        std::vector<std::wstring> names;
        for (const auto& d : list)
            names.push_back(d.display_name());
        return names;
    }

    // The library rebuilds its list on its notification thread: wait until it shows the change.
    static std::vector<DeviceID> list_when(const std::function<bool(const std::vector<std::wstring>&)>& ready)
    {
        std::vector<DeviceID> list;
        // At most 500 rounds of 10 ms, about five seconds. After that the last list is returned
        // even if it is not ready, so callers have to check it themselves.
        for (int i = 0; i < 500; ++i) {
            list = app::VideoDeviceController::get_device_list();
            if (ready(display_names(list)))
                break;
            std::this_thread::sleep_for(10ms);
        }
        return list;
    }

    LanguageState saved_;
    std::wstring saved_data_;
    std::wstring saved_local_;
};

TEST_F(DeviceList, TheImportEntryComesFirstThenTheCamerasInTheLibrarysOrder)
{
    Localization::loadLanguageFile(L"en-US");
    const auto list = app::VideoDeviceController::get_device_list();
    // The import entry and three simulated cameras make four. More devices may be listed, so only
    // the last three are compared, and this check keeps names.end() - 3 within the list.
    ASSERT_GE(list.size(), 4u);
    EXPECT_EQ(list[0].name, L"Import image");
    EXPECT_EQ(list[0].serial, L"");
    EXPECT_EQ(list[0].display_name(), L"Import image");
    const std::vector<std::wstring> tail = {sim_colour, sim_mono, sim_analog};
    const auto names = display_names(list);
    EXPECT_EQ(std::vector<std::wstring>(names.end() - 3, names.end()), tail);
}

TEST_F(DeviceList, ALanguageWithoutTheTextShowsTheKey)
{
    // This language file has a Messages group but no ImportImage in it, so the lookup ends in the
    // key path. The directory is set before loading, as the file is searched for there.
    testsupport::TempDir data("dodadar-data");
    testsupport::write_file_bytes(data / "xx-XX.json", R"({"Messages": {"DeviceLost": "gone"}})");
    helper::set_app_directories(helper::from_path(data.path()), L"");
    Localization::loadLanguageFile(L"xx-XX");
    EXPECT_EQ(app::VideoDeviceController::get_device_list()[0].name, L"Messages/ImportImage");
}

TEST_F(DeviceList, WithoutCamerasOnlyTheImportEntryIsLeft)
{
    for (const wchar_t* friendly : {L"Dodadar Sim Colour", L"Dodadar Sim Mono", L"Dodadar Sim Analog"})
        ASSERT_TRUE(TestApi::unplug(friendly));
    const auto list = list_when([](const auto& names) { return names.size() == 1; });
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].serial, L"");
}

TEST_F(DeviceList, TwoEqualCamerasDifferOnlyInTheirSerialAndAnOpenOneStaysListed)
{
    // The twin needs a friendly name of its own for plugging, while its display name differs only
    // by the serial: 0xbeef appears in hexadecimal as "(beef)".
    auto twin = VcapLib::sim::colour_camera();
    twin.friendly_name = L"Dodadar Sim Colour Twin";
    twin.serial = 0xbeef;
    TestApi::plug(twin);
    app::VideoDeviceController open_one(false);
    ASSERT_TRUE(open_one.open(sim_colour));

    const std::wstring twin_display = L"SimCam C2592 (beef)";
    const auto list = list_when([&](const auto& names) {
        return std::find(names.begin(), names.end(), twin_display) != names.end();
    });
    const auto names = display_names(list);
    EXPECT_NE(std::find(names.begin(), names.end(), twin_display), names.end());
    // Rebuilding the list for the twin must not drop the camera held open by open_one.
    EXPECT_NE(std::find(names.begin(), names.end(), sim_colour), names.end());
    open_one.close();
}

} // namespace

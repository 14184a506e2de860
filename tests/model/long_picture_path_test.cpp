// A picture opened as a device names its settings files after its whole path, so a picture deep
// in the folders gives file names longer than the file system takes: every setting of it must
// still come back when it is opened again, and nothing may be left behind in the folder.

#include "model/main_model.h"

#include "helper/file_name_limit.h"
#include "helper/utf8.h"
#include "model/device_instance.h"
#include "model/video_device_controller.h"

#include "main_model_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace model_test;

// A picture whose path has exactly `bytes` bytes, in folders under the base whose names are
// built from the piece (which may be more than one byte a character).
fs::path picture_path(const fs::path& base, size_t bytes, const std::string& piece)
{
    fs::path folder = base;
    const size_t tail = std::string("/p.png").size();
    // Folders of at most 100 bytes each until what is left fits into the last one.
    while (folder.native().size() + tail < bytes) {
        const size_t room = bytes - tail - folder.native().size() - 1; // minus the separator
        std::string name;
        while (name.size() + piece.size() <= std::min<size_t>(room, 100))
            name += piece;
        if (name.empty())
            break;
        folder /= name;
    }
    std::string file = "p.png";
    // What the pieces left over, ASCII.
    const size_t missing = bytes - std::min(bytes, folder.native().size() + tail);
    file.insert(0, std::string(missing, 'x'));
    return folder / file;
}

void set_every_filter(app::VideoDeviceController& controller)
{
    for (const auto& filter : controller.filters().getFilters())
        filter->setBoolParameter(L"Enabled", true);
}

std::vector<std::wstring> disabled_filters(app::VideoDeviceController& controller)
{
    std::vector<std::wstring> off;
    for (const auto& filter : controller.filters().getFilters()) {
        if (!filter->isEnabled())
            off.push_back(filter->name);
    }
    return off;
}

class LongPicturePath : public ModelFixture {};

TEST_F(LongPicturePath, EverySettingComesBackAndNoFileIsLeftOver)
{
    struct Case {
        size_t bytes;
        std::string piece;
    };
    const Case cases[] = {
        {200, "Bilder"},          {214, "Bilder"},        {250, "Bilder"}, {300, "Bilder"},
        {200, "Bild\xc3\xa4r"},   {250, "\xe5\x86\x99\xe7\x9c\x9f"}, {300, "\xe5\x86\x99\xe7\x9c\x9f"},
    };
    for (const Case& c : cases) {
        const fs::path picture = picture_path(home_ / "pictures", c.bytes, c.piece);
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes: " + picture.string());
        ASSERT_EQ(picture.native().size(), c.bytes);
        fs::create_directories(picture.parent_path());
        write_test_png(picture, 32, 24);
        const std::wstring path = helper::from_path(picture);

        ASSERT_TRUE(model.open_device(path, false));
        {
            const auto instance = model.selected_instance();
            set_every_filter(*instance->controller());
            auto settings = instance->sequence.getSettings();
            settings.filenamePrefix = L"Run";
            settings.index = 17;
            instance->sequence.setSettings(settings);
            instance->histogram()->setChannels(L"G");
        }
        log_.clear();
        model.close_all_devices();
        EXPECT_EQ(log_.count(spdlog::level::err), 0u) << testing::PrintToString(log_.texts());
        for (const auto& entry : fs::directory_iterator(settings_dir())) {
            const std::string name = entry.path().filename().string();
            EXPECT_LE(name.size(), helper::file_name_limit) << name;
            EXPECT_EQ(name.find(".tmp-"), std::string::npos) << "left behind: " << name;
        }

        ASSERT_TRUE(model.open_device(path, false));
        const auto instance = model.selected_instance();
        EXPECT_EQ(disabled_filters(*instance->controller()), std::vector<std::wstring>{});
        EXPECT_EQ(instance->sequence.getSettings().filenamePrefix, L"Run");
        EXPECT_EQ(instance->sequence.getSettings().index, 17);
        EXPECT_EQ(instance->histogram()->getChannels(), L"G");
        model.close_all_devices();
        events();
    }
}

} // namespace

#pragma once

// The measurement plug-in's tab, title-bar buttons and docks as the fake main window records
// them: helpers that find the buttons and dock rows, and still pictures to open as devices.

#include "measure_plugin_support.h"

#include "helper/directories.h"
#include "helper/localization.h"
#include "helper/utf8.h"
#include "support/fixtures.h"
#include "support/test_application_context.h"

#include <QtGui/QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace measuretest {

class MeasureUiTest : public MeasureTest {
protected:
    static std::wstring text(const char* key) { return Localization::getString(key); }

    // The tab's button of that key, in its group.
    uitest::FakeMenuButton* tabButton(const char* key, const wchar_t* group) const
    {
        return view->ribbonButton(text("Dodadar/Dodadar"), group, text(key));
    }
    uitest::FakeMenuButton* tool(const char* key) const { return tabButton(key, L"Tools"); }
    uitest::FakeMenuButton* quickAccess(const char* key) const
    {
        for (const auto& button : view->quickAccessButtons)
            if (button->item == text(key))
                return button.get();
        return nullptr;
    }

    // The plug-in dock of that title made last, unless it was closed.
    uitest::FakePropertyView* dock(const char* titleKey) const
    {
        for (auto it = view->pluginDocks.rbegin(); it != view->pluginDocks.rend(); ++it)
            if ((*it)->title == text(titleKey))
                return (*it)->isClosed ? nullptr : it->get();
        return nullptr;
    }
    // The dock's row at that position (from 0, in the order it was added).
    template <typename Row>
    static Row* rowAt(uitest::FakePropertyView* d, size_t index)
    {
        return d && index < d->rows.size() ? dynamic_cast<Row*>(d->rows[index].get()) : nullptr;
    }

    // A grey picture with two black vertical marks at the columns, written as PNG and opened
    // as a device; its live view.
    app::ILiveView* openPicture(int width, int height, std::initializer_list<int> marks = {})
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(qRgb(180, 180, 180));
        for (int x : marks)
            for (int y = 0; y < height; ++y)
                image.setPixel(x, y, qRgb(0, 0, 0));
        const std::filesystem::path file = pictures_.path() / ("picture" + std::to_string(++pictureCount_) + ".png");
        image.save(QString::fromStdString(file.string()));
        const size_t before = view->liveViews.size();
        controller->open_device_by_name(file.wstring());
        if (view->liveViews.size() != before + 1)
            return nullptr;
        return view->liveViews.back().get();
    }

    testsupport::TempDir pictures_{"dodadar-measure-ui"};
    int pictureCount_ = 0;
};

} // namespace measuretest

#pragma once

// A main window under test, on the English texts, with a picture context that records the
// pictures the window asks for, and recorders for its events.

#include "helper/localization.h"
#include "helper/static_tables.h"
#include "ui/chrome/ribbon.h"
#include "ui/window/qt_main_view.h"

#include "ui_test_support.h"

#include <QtWidgets/QToolButton>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace uitest {

class MainWindowTest : public QtTest {
protected:
    static void SetUpTestSuite()
    {
        QtTest::SetUpTestSuite();
        Localization::loadLanguageFile(L"en-US");
    }

    void SetUp() override { window = std::make_unique<app::QtMainView>(100, 80, 1024, 700, snapMode()); }
    void TearDown() override
    {
        window.reset();
        QtTest::TearDown();
    }
    virtual bool snapMode() const { return false; }

    // The ribbon button of a tab, a group and an item text, as the window made it.
    QToolButton* ribbonButton(const QString& tab, const QString& group, const QString& item) const
    {
        QtGui::RibbonTabContent* page = window->ribbon()->findTab(tab);
        if (!page)
            return nullptr;
        QtGui::RibbonButtonGroup* found = page->findGroup(group);
        if (!found)
            return nullptr;
        for (auto* button : found->findChildren<QToolButton*>()) {
            if (button->objectName() == item && button->parent())
                return button;
        }
        return nullptr;
    }

    // Records the raises of an event with no arguments: the senders, in order.
    template <typename... Args>
    std::shared_ptr<std::vector<app::IViewBase*>> record(Event<Args...>& event)
    {
        auto senders = std::make_shared<std::vector<app::IViewBase*>>();
        event += [senders](app::IViewBase* sender, Args...) { senders->push_back(sender); };
        return senders;
    }

    app::IViewBase* self() const { return static_cast<app::IMainView*>(window.get()); }

    ScopedPictureContext pictures;
    std::unique_ptr<app::QtMainView> window;
};

} // namespace uitest

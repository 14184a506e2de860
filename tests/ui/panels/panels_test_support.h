#pragma once

// Fixtures of the panel tests: the Qt application, an application context whose pictures can
// be told apart, and small helpers to find widgets and record events.

#include "support/test_application_context.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace panelstest {

// The Qt application of the panel tests: made by the first test that needs it (never at
// static initialisation: the build lists the tests by running the program) and kept to the
// end of the process, as a program keeps it.
inline void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "test_panels";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    // As the program does right after creating the application.
    std::setlocale(LC_NUMERIC, "C");
}

class QtTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureApplication(); }

    // Runs what the event loop has queued, deferred deletions included.
    static void processEvents()
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// Serves every picture as a small square of one colour per name, so a test can tell which
// picture a widget shows.
class PictureContext : public testsupport::TestApplicationContext {
public:
    static QColor colorOf(const std::wstring& name)
    {
        if (name == L"arrow-left.png")
            return QColor(255, 0, 0);
        if (name == L"arrow-down.png")
            return QColor(0, 255, 0);
        return QColor(0, 0, 255);
    }

    QPixmap load_pixmap(const std::wstring& name) override
    {
        TestApplicationContext::load_pixmap(name);
        QPixmap pixmap(4, 4);
        pixmap.fill(colorOf(name));
        return pixmap;
    }
};

// The picture an icon shows, by the colour PictureContext gave it; "" for no picture.
inline std::wstring pictureOf(const QIcon& icon)
{
    if (icon.isNull())
        return L"";
    const QColor color = icon.pixmap(4, 4).toImage().pixelColor(0, 0);
    for (const wchar_t* name : {L"arrow-left.png", L"arrow-down.png"}) {
        if (color == PictureContext::colorOf(name))
            return name;
    }
    return L"?";
}

// The widgets of a class under a widget, in creation order. (The kit's classes have no meta
// object of their own, so findChildren cannot tell them apart.)
template <typename T>
std::vector<T*> widgetsOf(QWidget* root)
{
    std::vector<T*> found;
    for (QWidget* child : root->findChildren<QWidget*>()) {
        if (auto* typed = dynamic_cast<T*>(child))
            found.push_back(typed);
    }
    return found;
}

// Every raise of an event as a text line, in order: "name(argument)".
class EventLog {
public:
    void add(std::wstring line) { lines.push_back(std::move(line)); }
    void clear() { lines.clear(); }
    std::vector<std::wstring> lines;
};

} // namespace panelstest

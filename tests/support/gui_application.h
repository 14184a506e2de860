#pragma once

// The Qt application object of the tests that paint without a display: made by the first test
// that needs it (never at static initialisation: the build lists the tests by running the
// programs) and kept to the end of the process, as a program keeps it; deleting it during exit
// crashes Qt. A display platform given from outside (QT_QPA_PLATFORM) stays.

#include <QtCore/QCoreApplication>
#include <QtGui/QGuiApplication>

#include <cstdlib>

namespace testsupport {

inline void ensureGuiApplication()
{
    if (QCoreApplication::instance())
        return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "dodadar-test";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
}

} // namespace testsupport

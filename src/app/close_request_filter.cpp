#include "app/close_request_filter.h"

#include "ui/window/qt_main_view.h"

#include <QtCore/QByteArray>
#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QMetaObject>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>

#include <xcb/xcb.h>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace application {

namespace {

// The atoms of the names, as the X server numbers them for every client; 0 where it did not
// answer. Asked on a connection of its own: Qt does not share its connection through its public
// interface. Both questions go out before the first answer is read.
std::array<uint32_t, 2> internAtoms(const char* first, const char* second)
{
    std::array<uint32_t, 2> atoms{};
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) == 0) {
        const std::array<const char*, 2> names{first, second};
        std::array<xcb_intern_atom_cookie_t, 2> cookies{};
        for (size_t i = 0; i < names.size(); ++i)
            cookies[i] = xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(names[i])), names[i]);
        for (size_t i = 0; i < names.size(); ++i) {
            const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
                xcb_intern_atom_reply(connection, cookies[i], nullptr), &std::free);
            if (reply)
                atoms[i] = reply->atom;
        }
    }
    xcb_disconnect(connection);
    return atoms;
}

} // namespace

CloseRequestFilter::CloseRequestFilter(app::QtMainView& window) : window_(&window)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    const auto [protocols, deleteWindow] = internAtoms("WM_PROTOCOLS", "WM_DELETE_WINDOW");
    if (protocols == 0 || deleteWindow == 0) {
        // Qt's own handling stays: requests that come while a box is open are lost, as before.
        spdlog::warn("The window system's close requests cannot be told apart (the display did not name them)");
        return;
    }
    protocols_ = protocols;
    deleteWindow_ = deleteWindow;
    noteNativeWindow();
    window.installEventFilter(this);
    QCoreApplication::instance()->installNativeEventFilter(this);
    installed_ = true;
}

CloseRequestFilter::~CloseRequestFilter()
{
    if (installed_ && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    if (window_)
        window_->removeEventFilter(this);
}

bool CloseRequestFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_.data() && event->type() == QEvent::WinIdChange)
        noteNativeWindow();
    return false;
}

void CloseRequestFilter::noteNativeWindow()
{
    const auto id = static_cast<uint32_t>(window_->internalWinId());
    if (id != 0 && std::find(nativeWindows_.begin(), nativeWindows_.end(), id) == nativeWindows_.end())
        nativeWindows_.push_back(id);
}

bool CloseRequestFilter::isMainWindow(uint32_t nativeWindow) const
{
    if (nativeWindow == static_cast<uint32_t>(window_->internalWinId()))
        return true;
    if (std::find(nativeWindows_.begin(), nativeWindows_.end(), nativeWindow) == nativeWindows_.end())
        return false;
    // A number the server has given to another window of the program since belongs to that one.
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::none_of(windows.begin(), windows.end(), [&](const QWidget* other) {
        return other != window_.data() && static_cast<uint32_t>(other->internalWinId()) == nativeWindow;
    });
}

bool CloseRequestFilter::nativeEventFilter(const QByteArray& eventType, void* message, long*)
{
    if (!window_ || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The high bit marks an event another client sent, as a window manager sends this one.
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    const auto* request = static_cast<const xcb_client_message_event_t*>(message);
    if (request->format != 32 || request->type != protocols_ || request->data.data32[0] != deleteWindow_
        || !isMainWindow(request->window))
        return false;
    // Handled from the event loop, not inside Qt's reading of the connection.
    QMetaObject::invokeMethod(
        window_.data(),
        [window = window_] {
            if (window)
                window->requestClose();
        },
        Qt::QueuedConnection);
    return true;
}

} // namespace application

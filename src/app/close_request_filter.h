#pragma once

#include <QtCore/QAbstractNativeEventFilter>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <cstdint>
#include <vector>

namespace app {
class QtMainView;
}

namespace application {

// Takes the window system's requests to close the main window (WM_DELETE_WINDOW, which a window
// manager sends for Alt+F4, the task bar and the end of the desktop session) from the X
// connection before Qt sees them, and hands each to the window, which closes as its own close
// button closes it. Qt drops such a request while a modal box blocks the window, also one that
// came before the box and reaches the window only from the box's event loop (a box a tick opens
// as the request comes): the user's close would be lost. The window keeps it instead, until the
// box is answered.
//
// The window is known by every native window it has had, not only the one it has now: a request
// the window manager sent to the window's X window before Qt made a new one for it is still read
// from the connection after, and Qt, which knows only the new one, would drop it.
//
// Installed while it lives, on the X11 platform only; GUI thread.
class CloseRequestFilter : public QObject, public QAbstractNativeEventFilter {
public:
    explicit CloseRequestFilter(app::QtMainView& window);
    ~CloseRequestFilter() override;
    CloseRequestFilter(const CloseRequestFilter&) = delete;
    CloseRequestFilter& operator=(const CloseRequestFilter&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;

protected:
    // Notes each native window the window is given.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isMainWindow(uint32_t nativeWindow) const;
    void noteNativeWindow();

    QPointer<app::QtMainView> window_;
    std::vector<uint32_t> nativeWindows_;
    uint32_t protocols_ = 0;
    uint32_t deleteWindow_ = 0;
    bool installed_ = false;
};

} // namespace application

#include "ui/window/qt_main_view.h"

#include "helper/application_context.h"
#include "helper/static_tables.h"
#include "liveview/qt_live_view.h"
#include "ui/dialogs/open_boxes.h"
#include "ui/panels/widgets/slot_guard.h"
#include "ui/window/qt_text.h"
#include "ui/window/screen_areas.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMoveEvent>
#include <QtGui/QResizeEvent>
#include <QtGui/QShowEvent>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QWidget>

#include <chrono>
#include <thread>

namespace app {

void QtMainView::setTitle(const std::wstring& title)
{
    setWindowTitle(qtText(title));
}

void QtMainView::setGeometry(cvngx::Vec2i position, cvngx::Vec2i size)
{
    resize(size.x, size.y);
    move(position.x, position.y);
}

std::vector<cvngx::Rect> QtMainView::screenAreas()
{
    return available_screen_areas();
}

bool QtMainView::isMinimized()
{
    // Minimised and maximised together (minimised from the maximised state) still counts as
    // shown: the frame path keeps feeding the views then.
    return windowState_.load() == static_cast<int>(Qt::WindowMinimized);
}

void QtMainView::onTimer()
{
    // The paints come first and on every heartbeat, also on one that comes while an earlier one
    // is still at its work: a notice that a tick listener opens runs its own event loop, in
    // which the other cameras go on delivering, and the views must go on showing what they get.
    QtView::guardSlot("QtMainView::onTimer", [this] { paintChangedViews(); });
    // A request kept while a box was open goes before the tick's work, which could open the next
    // box and keep it again, tick after tick.
    bool closed = false;
    QtView::guardSlot("QtMainView::onTimer", [&] { closed = closeIfRequested(); });
    if (closed)
        return;
    // The tick's own work waits for the earlier one to end, so its notices do not stack up.
    if (busy_.exchange(true))
        return;
    QtView::guardSlot("QtMainView::onTimer", [this] { tick.raise(this); });
    busy_.store(false);
    // A box that kept a close request has been answered by now, and the tick that may have
    // opened it has ended.
    QtView::guardSlot("QtMainView::onTimer", [this] { closeIfRequested(); });
}

void QtMainView::requestClose()
{
    closeRequested_ = true;
    QtView::guardSlot("QtMainView::requestClose", [this] { closeIfRequested(); });
}

void QtMainView::requestEnd()
{
    endRequested_ = true;
    endingUnattended_ = true;
    requestClose();
}

void QtMainView::loseDisplay()
{
    displayGone_ = true;
    const std::vector<const std::function<bool()>*> waits = waits_;
    for (const std::function<bool()>* done : waits) {
        while (!(*done)())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool QtMainView::closeIfRequested()
{
    // Only the window's own close serves a request (its close event clears it). A hidden window
    // that was not closed keeps it until it is shown again, for the close to run as the close
    // button's does.
    if (!closeRequested_ || !isVisible())
        return false;
    // One box at a time, the innermost first; the work that opened it goes on with the answer
    // and may open the next.
    if (endRequested_)
        answerOpenBox();
    // Not under an open box, nor in the event loop of one that is closing, nor inside a tick:
    // the work that opened the box goes on when it is answered, and must not find the devices
    // closed. That is where the close button can be pressed, too.
    if (QGuiApplication::modalWindow() != nullptr || QThread::currentThread()->loopLevel() > 1 || busy_.load())
        return false;
    return close();
}

void QtMainView::paintChangedViews()
{
    if (isMinimized())
        return;
    // Only the views whose picture has changed since their last paint: painting one that has
    // not costs a pass over every pixel (and, without a graphics card, a core). By index, each
    // view held during its call: a repaint request never changes the list, but nothing here
    // relies on that.
    for (size_t i = 0; i < liveViews_.size(); ++i) {
        const std::shared_ptr<QtLiveView> view = liveViews_[i];
        if (view->paintRequested())
            view->update();
    }
}

void QtMainView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange)
        windowState_.store(static_cast<int>(windowState()));
    QMainWindow::changeEvent(event);
}

void QtMainView::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // A restore from the task bar is spontaneous; only the program's own first show counts.
    if (event->spontaneous() || loadedPosted_)
        return;
    QTimer::singleShot(0, this, [this] { QtView::guardSlot("QtMainView: loaded", [this] { loaded.raise(this); }); });
    loadedPosted_ = true;
}

void QtMainView::closeEvent(QCloseEvent* event)
{
    // Whatever closes the window serves a close request of the window system too; the boxes the
    // close itself shows are the user's to answer.
    closeRequested_ = false;
    endRequested_ = false;
    QtView::guardSlot("QtMainView::closeEvent", [this] {
        closeHistogramSettings();
        closeSequenceTimer();
        closeSequenceSettings();
        closePropertyView();
        // A copy: each close removes its dock from the list.
        const std::vector<QDockWidget*> remaining = docks_;
        for (QDockWidget* dock : remaining)
            static_cast<QWidget*>(dock)->close();
        docks_.clear();
        closing.raise(this);
    });
    event->accept();
}

void QtMainView::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    QtView::guardSlot("QtMainView::moveEvent", [&] { moved.raise(this, cvngx::Vec2i{event->pos().x(), event->pos().y()}); });
}

void QtMainView::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    QtView::guardSlot("QtMainView::resizeEvent",
                      [&] { resized.raise(this, cvngx::Vec2i{event->size().width(), event->size().height()}); });
}

void QtMainView::paintEvent(QPaintEvent* event)
{
    for (QTabBar* bar : findChildren<QTabBar*>())
        bar->setDrawBase(false);
    QMainWindow::paintEvent(event);
}

void QtMainView::onLanguageSelected(const std::wstring& displayName)
{
    const auto found = LanguageCodes.find(displayName);
    const std::wstring code = found == LanguageCodes.end() ? std::wstring() : found->second;
    // The listener loads the chosen language as the event is raised. One that could not be
    // loaded has left the texts as they were (and told the user why): a new instance would come
    // up in the very same language, so the window stays, and so does its list's mark.
    const std::shared_ptr<const nlohmann::json> before = current_language_state().json;
    language_changed.raise(this, code);
    if (current_language_state().json == before) {
        markCurrentLanguage();
        return;
    }
    close();
    // -1 asks the application context for a new instance, which comes up in that language.
    if (const auto context = application::get_application_context())
        context->exit(-1);
    else
        QCoreApplication::exit(-1);
}

bool QtMainView::eventFilter(QObject* watched, QEvent* event)
{
    QtView::guardSlot("QtMainView::eventFilter", [&] {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            filterKey(watched, event);
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
        case QEvent::Leave:
        case QEvent::HoverMove:
            filterMouse(watched, event);
            break;
        case QEvent::Resize:
            if (watched == central_)
                arrangeLiveViews();
            break;
        default:
            break;
        }
    });
    // Never consumed: the watched object handles its events as usual.
    return false;
}

void QtMainView::filterKey(QObject* watched, QEvent* event)
{
    const auto* key = static_cast<const QKeyEvent*>(event);
    if (key->isAutoRepeat())
        return;
    // A key event nobody accepts travels from the focus widget up through its parents, and
    // several of them are watched (a live view, the central widget, the window). It is the
    // same event object all the way; it counts once, at the first watched object it reaches.
    QObject* previous = lastKeyReceiver_.data();
    const bool sameJourney = event == lastKeyEvent_ && previous && previous != watched && watched->isWidgetType()
        && previous->isWidgetType() && static_cast<QWidget*>(watched)->isAncestorOf(static_cast<QWidget*>(previous));
    lastKeyEvent_ = event;
    lastKeyReceiver_ = watched;
    if (sameJourney)
        return;
    const auto code = static_cast<cvngx::Keys>(QtKeyToKeys(key->key()));
    if (event->type() == QEvent::KeyPress)
        key_pressed.raise(this, code);
    else
        key_released.raise(this, code);
}

} // namespace app

#include "ui/window/qt_main_view.h"

#include "helper/localization.h"
#include "helper/utf8.h"
#include "model/image_sequence.h"
#include "ui/dialogs/busy_dialog.h"
#include "ui/dialogs/open_boxes.h"
#include "ui/dialogs/qt_open_device_view.h"
#include "ui/dialogs/qt_videoformat_dialog.h"
#include "ui/panels/docks/qt_filter_settings_view.h"
#include "ui/panels/docks/qt_histogram_settings_view.h"
#include "ui/panels/docks/qt_property_view.h"
#include "ui/panels/docks/qt_sequence_settings_view.h"
#include "ui/panels/docks/qt_sequence_timer_view.h"
#include "ui/panels/widgets/slot_guard.h"
#include "ui/window/qt_text.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <QtCore/QTimer>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <spdlog/spdlog.h>

#include <algorithm>

namespace app {

namespace {

// Runs the function on the GUI thread, from the event loop; nothing when the application is
// gone (process exit).
template <typename Function>
void onGuiThreadLater(Function function)
{
    if (QCoreApplication* application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, std::move(function), Qt::QueuedConnection);
}

} // namespace

void QtMainView::addDock(QDockWidget* dock)
{
    addDockWidget(Qt::LeftDockWidgetArea, dock);
    dock->installEventFilter(this);
    if (!docks_.empty())
        tabifyDockWidget(docks_.back(), dock);
    docks_.push_back(dock);
    arrangeLiveViews();
}

void QtMainView::removeDock(QDockWidget* dock)
{
    docks_.erase(std::remove(docks_.begin(), docks_.end(), dock), docks_.end());
}

void QtMainView::raiseLater(QWidget* widget, std::shared_ptr<void> keep)
{
    QTimer::singleShot(0, this, [widget = QPointer<QWidget>(widget), keep = std::move(keep)] {
        if (widget)
            widget->raise();
    });
}

// The window owns its panels: the shared pointer it hands out does not. A panel that was
// closed is deleted only once no copy of the pointer is left (the frame path may still hold
// the histogram panel's on a capture thread); the last copy may go on any thread.
template <typename Interface>
std::shared_ptr<Interface> QtMainView::shareDock(QDockWidget* dock, Interface* panel)
{
    QPointer<QDockWidget> guardedDock(dock);
    QPointer<QtMainView> guardedWindow(this);
    return std::shared_ptr<Interface>(panel, [guardedDock, guardedWindow](Interface*) {
        onGuiThreadLater([guardedDock, guardedWindow] {
            if (!guardedDock || !guardedWindow)
                return;
            const auto& open = guardedWindow->docks_;
            if (std::find(open.begin(), open.end(), guardedDock.data()) == open.end())
                guardedDock->deleteLater();
        });
    });
}

template <typename Interface>
void QtMainView::closePanel(std::shared_ptr<Interface>& holder)
{
    if (!holder)
        return;
    const std::shared_ptr<Interface> panel = holder;
    auto* dock = dynamic_cast<QDockWidget*>(panel.get());
    removeDock(dock);
    static_cast<QWidget*>(dock)->close();
    holder.reset();
}

template <typename Interface, typename Create>
std::shared_ptr<Interface> QtMainView::showPanel(std::shared_ptr<Interface>& holder, Create create)
{
    if (holder) {
        dynamic_cast<QDockWidget*>(holder.get())->raise();
        return holder;
    }
    auto* dock = create();
    Interface* panel = dock;
    holder = shareDock<Interface>(dock, panel);
    panel->closed += [this, dock, panel, &holder](IViewBase*) {
        // Only this panel: a stale close of an earlier one must not drop its successor.
        if (holder.get() == panel) {
            removeDock(dock);
            holder.reset();
        }
    };
    addDock(dock);
    raiseLater(dock, holder);
    return holder;
}

std::shared_ptr<ISequenceSettingsView> QtMainView::showSequenceSettings(SequenceViewData data)
{
    return showPanel(sequenceSettingsPanel_, [&] { return new QtView::QtSequenceSettingsView(data, this); });
}

void QtMainView::closeSequenceSettings()
{
    closePanel(sequenceSettingsPanel_);
}

std::shared_ptr<ISequenceTimerView> QtMainView::showSequenceTimer(SequenceTimerViewData data)
{
    return showPanel(sequenceTimerPanel_, [&] { return new QtView::QtSequenceTimerView(data, this); });
}

void QtMainView::closeSequenceTimer()
{
    closePanel(sequenceTimerPanel_);
}

std::shared_ptr<IPropertyView> QtMainView::showPropertyView()
{
    return showPanel(propertyPanel_, [this] {
        return new QtView::QtPropertyView(Localization::getString("Menu/Group/DeviceProperties"), this, true, false);
    });
}

void QtMainView::closePropertyView()
{
    closePanel(propertyPanel_);
}

IPropertyView* QtMainView::createPropertyView(const std::wstring& title)
{
    // A plug-in's dock: its pointer stays valid while the window exists, so a closed one
    // stays a hidden child until then.
    auto* dock = new QtView::QtPropertyView(title, this, false, true);
    dock->closed += [this, dock](IViewBase*) { removeDock(dock); };
    addDock(dock);
    raiseLater(dock, nullptr);
    return dock;
}

std::shared_ptr<IHistogramSettingsView> QtMainView::showHistogramSettings()
{
    return showPanel(histogramPanel_, [this] { return new QtView::QtHistogramSettingsView(this); });
}

void QtMainView::closeHistogramSettings()
{
    closePanel(histogramPanel_);
}

std::shared_ptr<IParameterView> QtMainView::showFilterSettings()
{
    return showPanel(filterPanel_, [this] { return new QtFilterSettingsView(L"Filter", this); });
}

void QtMainView::closeFilterSettings()
{
    closePanel(filterPanel_);
}

void QtMainView::showOpenDeviceDialog(std::vector<std::wstring> devices, std::function<void(const std::wstring&)> chosen)
{
    auto* dialog = new QOpenDeviceView(this, devices);
    openDeviceDialog_ = dialog;
    dialog->device_chosen += [this, chosen = std::move(chosen)](IViewBase*, const std::wstring& name) {
        if (chosen)
            chosen(name);
        openDeviceDialog_ = nullptr;
    };
    // Dismissed or chosen, the dialog is done: it is forgotten, so the list refresh stops, and
    // deleted once the event that closed it is over.
    QObject::connect(dialog, &QDialog::finished, this, [this, dialog] {
        if (openDeviceDialog_ == dialog)
            openDeviceDialog_ = nullptr;
        dialog->deleteLater();
    });
    dialog->show();
}

bool QtMainView::updateOpenDeviceList(std::vector<std::wstring> devices)
{
    if (!openDeviceDialog_)
        return false;
    openDeviceDialog_->setDevices(devices);
    return true;
}

std::shared_ptr<IVideoformatFramerateDialog> QtMainView::showVideoformatFramerateDialog()
{
    auto* dialog = new QtView::QtVideoformatFramerateDialog(this);
    dialog->show();
    // Not owning, like the panels: once no copy is left the dialog is deleted when it is
    // closed (at once if it is closed already).
    QPointer<QtView::QtVideoformatFramerateDialog> guarded(dialog);
    return std::shared_ptr<IVideoformatFramerateDialog>(dialog, [guarded](IVideoformatFramerateDialog*) {
        onGuiThreadLater([guarded] {
            if (!guarded)
                return;
            if (!guarded->isVisible())
                guarded->deleteLater();
            else
                QObject::connect(guarded.data(), &QDialog::finished, guarded.data(), &QObject::deleteLater);
        });
    });
}

std::string QtMainView::unattendedReason() const
{
    return displayGone_ ? "the display has gone" : EndingAtASignal;
}

void QtMainView::showMessageBox(const std::wstring& title, const std::wstring& text, std::shared_ptr<IViewBase> holder,
                                std::function<void()> closed)
{
    if (displayGone_ || endingUnattended_) {
        tellWithoutBox(unattendedReason(), helper::utf8_for_log(title), helper::utf8_for_log(text));
    } else {
        // Over the main window, where the window manager places it.
        QMessageBox box(this);
        box.setWindowTitle(qtText(title));
        box.setText(qtText(text));
        box.setIcon(QMessageBox::Information);
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        box.exec();
    }
    if (closed)
        closed();
    holder.reset();
}

bool QtMainView::showMessageBoxYesNo(const std::wstring& title, const std::wstring& text)
{
    if (displayGone_ || endingUnattended_) {
        tellWithoutBox(unattendedReason() + ", answered No", helper::utf8_for_log(title), helper::utf8_for_log(text));
        return false;
    }
    QMessageBox box(this);
    box.setWindowTitle(qtText(title));
    box.setText(qtText(text));
    box.setIcon(QMessageBox::Information);
    QPushButton* yes = box.addButton(QMessageBox::Yes);
    QPushButton* no = box.addButton(QMessageBox::No);
    box.setDefaultButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

void QtMainView::waitWithProgress(const std::wstring& text, const std::function<bool()>& done)
{
    // Without a parent the wait shows nothing and runs no event loop.
    if (displayGone_) {
        waitWithBusyDialog(nullptr, text, done);
        return;
    }
    waits_.push_back(&done);
    struct Done {
        std::vector<const std::function<bool()>*>& waits;
        ~Done() { waits.pop_back(); }
    } popped{waits_};
    waitWithBusyDialog(this, text, done);
}

} // namespace app

#include "ui/window/qt_main_view.h"

#include "helper/parameter_container.h"
#include "liveview/qt_live_view.h"
#include "ui/window/qt_text.h"
#include "ui/window/status_texts.h"

#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QRubberBand>
#include <QtWidgets/QStatusBar>

#include <algorithm>

namespace app {

QtMainView::~QtMainView()
{
    // Live views are owned by their shared pointers, not by the widget tree they sit in: the
    // ones still alive leave it before the window deletes its children, and no longer call
    // back into the window.
    for (const auto& weak : createdViews_) {
        if (const auto view = weak.lock()) {
            view->selectCallback = nullptr;
            view->removeEventFilter(this);
            view->hide();
            view->setParent(nullptr);
        }
    }
}

std::shared_ptr<ILiveView> QtMainView::createLiveView(const std::wstring& displayName)
{
    // The last reference may go on a capture thread (the frame path holds the views'
    // controllers); a widget is deleted on its own thread.
    std::shared_ptr<QtLiveView> view(new QtLiveView(central_), [](QtLiveView* widget) {
        if (QThread::currentThread() == widget->thread())
            delete widget;
        else
            widget->deleteLater();
    });
    view->setAttribute(Qt::WA_OpaquePaintEvent);
    view->setObjectName(QStringLiteral("LiveView_") + qtText(displayName));
    createdViews_.erase(std::remove_if(createdViews_.begin(), createdViews_.end(),
                                       [](const std::weak_ptr<QtLiveView>& weak) { return weak.expired(); }),
                        createdViews_.end());
    createdViews_.push_back(view);
    return view;
}

void QtMainView::setCurrentLiveView(ILiveView* view)
{
    currentLiveView_ = view;
    live_view_selected.raise(view);
}

void QtMainView::addLiveView(std::shared_ptr<ILiveView> view)
{
    auto qtView = std::dynamic_pointer_cast<QtLiveView>(view);
    if (!qtView)
        return;
    qtView->installEventFilter(this);
    qtView->selectCallback = [this](QtLiveView* pressed) { onLiveViewPressed(pressed); };
    liveViews_.push_back(qtView);
    arrangeLiveViews();
    setCurrentLiveView(liveViews_.back().get());
}

void QtMainView::onLiveViewPressed(QtLiveView* view) { selectLiveView(view); }

void QtMainView::selectLiveView(ILiveView* view)
{
    if (!view || view == currentLiveView_)
        return;
    const bool inGrid = std::any_of(liveViews_.begin(), liveViews_.end(),
                                    [view](const std::shared_ptr<QtLiveView>& each) { return each.get() == view; });
    if (inGrid)
        setCurrentLiveView(view);
}

void QtMainView::removeLiveView(std::shared_ptr<ILiveView> view)
{
    ILiveView* removed = view.get();
    std::vector<std::shared_ptr<QtLiveView>> leaving;
    for (auto it = liveViews_.begin(); it != liveViews_.end();) {
        if (static_cast<ILiveView*>(it->get()) == removed) {
            leaving.push_back(std::move(*it));
            it = liveViews_.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& gone : leaving) {
        gone->selectCallback = nullptr;
        gone->hide();
    }
    arrangeLiveViews();
    // The model chooses the device selected next, and the controller names its view.
    setCurrentLiveView(currentLiveView_ == removed ? nullptr : currentLiveView_);
}

void QtMainView::arrangeLiveViews()
{
    const int count = static_cast<int>(liveViews_.size());
    const GridShape shape = chooseGrid(count, central_->width(), central_->height());
    int placed = 0;
    for (int i = 0; i < grid_->count(); ++i) {
        if (grid_->itemAt(i)->widget())
            ++placed;
    }
    // Runs on every resize of the central area: nothing to do unless the shape changed.
    if (placed == count && shape == lastShape_)
        return;
    lastShape_ = shape;
    for (int i = grid_->count() - 1; i >= 0; --i) {
        if (grid_->itemAt(i)->widget())
            delete grid_->takeAt(i);
    }
    if (count == 1) {
        grid_->addWidget(liveViews_.front().get(), 0, 0, 1, 1);
    } else {
        for (int row = 0; row < shape.rows; ++row) {
            for (int column = 0; column < shape.columns; ++column) {
                const int index = row * shape.columns + column;
                if (index < count)
                    grid_->addWidget(liveViews_[static_cast<size_t>(index)].get(), row, column);
            }
        }
    }
    for (const auto& view : liveViews_) {
        const bool placed = grid_->indexOf(view.get()) >= 0;
        if (placed && !view->isVisible() && isVisible()) {
            // Showing a view makes its drawing context, which takes a while. A new view is
            // shown from the event loop, so that the device it belongs to has been started by
            // then and its first frame comes while the context is made.
            QTimer::singleShot(0, this, [this, shown = QPointer<QtLiveView>(view.get())] {
                if (shown && grid_->indexOf(shown.data()) >= 0)
                    shown->setVisible(true);
            });
            continue;
        }
        view->setVisible(placed);
    }
}

std::vector<cvn_imagesource::DeviceID> QtMainView::liveViewDevices()
{
    std::vector<cvn_imagesource::DeviceID> devices;
    for (const auto& view : liveViews_)
        devices.push_back(view->device);
    return devices;
}

void QtMainView::updateStatusBar(const StatusBarInfo& info)
{
    const StatusTexts texts = statusTexts(info);
    deviceLabel_->setText(qtText(texts.device));
    formatLabel_->setText(qtText(texts.format));
    frameRateLabel_->setText(qtText(texts.frameRate));
    positionLabel_->setText(qtText(texts.position));
    colorLabel_->setText(qtText(texts.color));
}

void QtMainView::updateViewState(const helper::ParameterContainer& state)
{
    const size_t count = state.parameterList().size();
    if (count != viewStateLabels_.size()) {
        for (QLabel* label : viewStateLabels_) {
            statusBar_->removeWidget(label);
            delete label;
        }
        viewStateLabels_.clear();
        for (size_t i = 0; i < count; ++i) {
            auto* label = new QLabel(this);
            keepStatusFieldStill(label);
            statusBar_->addWidget(label, 0);
            viewStateLabels_.push_back(label);
        }
    }
    const std::vector<std::wstring> texts = viewStateTexts(state);
    for (size_t i = 0; i < texts.size() && i < viewStateLabels_.size(); ++i)
        viewStateLabels_[i]->setText(qtText(texts[i]));
}

} // namespace app

/*
 * Shows the device names in a modal list and reports the one picked. The rows follow devices_
 * index by index, so a position in one is valid in the other. OK and a double click both end in
 * choose, the Cancel button in cancel.
 */
#include "ui/dialogs/qt_open_device_view.h"

#include "helper/localization.h"
#include "ui/dialogs/dialog_frame.h"
#include "ui/panels/widgets/slot_guard.h"
#include "ui/window/qt_text.h"

#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QVBoxLayout>

namespace app {

QOpenDeviceView::QOpenDeviceView(QWidget* parent, const std::vector<std::wstring>& devices)
    : QDialog(parent), devices_(devices), buttons_(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this)),
      list_(new QListWidget(this))
{
    setUpDialogFrame(this);
    fillRows();
    if (list_->count() > 0)
        list_->setCurrentRow(0);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addWidget(buttons_);

    setModal(true);
    setWindowTitle(qtText(Localization::getString("OpenDeviceView/Title")));
    setMinimumWidth(320);

    QObject::connect(buttons_, &QDialogButtonBox::accepted, this,
                     [this] { QtView::guardSlot("QOpenDeviceView: OK", [this] { choose(); }); });
    QObject::connect(list_, &QListWidget::itemDoubleClicked, this,
                     [this] { QtView::guardSlot("QOpenDeviceView: double click", [this] { choose(); }); });
    QObject::connect(buttons_, &QDialogButtonBox::rejected, this, [this] { cancel(); });
}

void QOpenDeviceView::show()
{
    // Qualified, because a plain show() would call this method again without end.
    QDialog::show();
}

std::wstring QOpenDeviceView::selectedDevice()
{
    return chosen_;
}

std::wstring QOpenDeviceView::currentText() const
{
    // There is no current item when the list is empty; the name is then empty.
    const QListWidgetItem* item = list_->currentItem();
    return item ? wideText(item->text()) : std::wstring();
}

void QOpenDeviceView::fillRows()
{
    list_->clear();
    for (const auto& name : devices_)
        list_->addItem(qtText(name));
}

void QOpenDeviceView::choose()
{
    // Set before the event so that a listener can already ask selectedDevice. The dialog closes
    // only after the listeners return.
    chosen_ = currentText();
    // A copy: a listener may refill the list.
    const std::wstring chosen = chosen_;
    device_chosen.raise(this, chosen);
    accept();
}

void QOpenDeviceView::cancel()
{
    chosen_.clear();
    reject();
}

void QOpenDeviceView::setDevices(const std::vector<std::wstring>& devices)
{
    // An unchanged list leaves the rows and the user's selection alone.
    if (devices == devices_)
        return;
    // Read before the refill, because clearing the list loses the current row.
    chosen_ = currentText();
    devices_ = devices;
    fillRows();
    // Keeps the user's row while devices come and go.
    int current = 0;
    // Searches from the end, so the last of several equal names wins. If C was current and the new
    // list is A, C, row 1 is selected; if C is gone, row 0.
    for (int row = static_cast<int>(devices_.size()) - 1; row >= 0; --row) {
        if (devices_[static_cast<size_t>(row)] == chosen_) {
            current = row;
            break;
        }
    }
    if (list_->count() > 0)
        list_->setCurrentRow(current);
}

} // namespace app

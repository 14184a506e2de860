#pragma once

#include "ui/dialogs/open_device_view.h"

#include <QtWidgets/QDialog>

#include <string>
#include <vector>

class QDialogButtonBox;
class QListWidget;

namespace app {

// The open-device dialog: a list of display names with OK and Cancel. Modal, but shown without
// waiting; it does not delete itself when it closes.
class QOpenDeviceView : public QDialog, public IOpenDeviceView {
public:
    QOpenDeviceView(QWidget* parent, const std::vector<std::wstring>& devices);

    void show() override;
    std::wstring selectedDevice() override;
    void setDevices(const std::vector<std::wstring>& devices) override;

    QListWidget* deviceList() const { return list_; }
    QDialogButtonBox* buttonBox() const { return buttons_; }

private:
    void choose();
    void cancel();
    std::wstring currentText() const;
    void fillRows();

    std::wstring chosen_;
    std::vector<std::wstring> devices_;
    QDialogButtonBox* buttons_;
    QListWidget* list_;
};

} // namespace app

#pragma once

#include "ui/dialogs/videoformat_dialog.h"

#include <QtWidgets/QDialog>

#include <memory>
#include <string>
#include <vector>

class QDialogButtonBox;
class QLabel;

namespace app::QtView {

class ListParameter;
class PropertyGrid;

// The format dialog: three list rows (pixel format, resolution, frame rate). A new pixel format
// refills the resolutions, the resolution that becomes current is applied to the device, and
// the frame rates follow the new format. It does not delete itself when it closes.
class QtVideoformatFramerateDialog : public QDialog, public IVideoformatFramerateDialog {
public:
    explicit QtVideoformatFramerateDialog(QWidget* parent);

    void fill(const std::vector<std::wstring>& pixelformats,
              std::shared_ptr<cvn_imagesource::imagesource_base> source) override;
    std::wstring pixelformat() override;
    std::wstring resolution() override;
    float framerate() override;

    ListParameter* pixelformatRow() const { return pixelformat_; }
    ListParameter* resolutionRow() const { return resolution_; }
    ListParameter* framerateRow() const { return framerate_; }
    QDialogButtonBox* buttonBox() const { return buttons_; }

    // The text of a frame rate in the list, "30.000000" for 30 under every locale.
    static std::wstring framerateText(float rate);
    // Reads such a text back.
    static float readFramerate(const std::wstring& text);

    // Every way of leaving the dialog but OK counts as Cancel: onClose is raised once, then the
    // dialog closes.
    void done(int result) override;

private:
    void refillResolutions(const std::wstring& pixelformat);
    void applyResolution();
    void refillFramerates();

    QDialogButtonBox* buttons_;
    PropertyGrid* grid_;
    QLabel* pixelformatLabel_;
    ListParameter* pixelformat_;
    QLabel* resolutionLabel_;
    ListParameter* resolution_;
    QLabel* framerateLabel_;
    ListParameter* framerate_;
    std::shared_ptr<cvn_imagesource::imagesource_base> source_;
};

} // namespace app::QtView

#pragma once

#include "ui/panels/docks/histogram_settings_view.h"
#include "ui/panels/widgets/qt_picture_box.h"

#include <QtWidgets/QDockWidget>

#include <memory>
#include <string>

class QFrame;

namespace app::QtView {

class BoolParamater;
class ListParameter;
class PropertyGrid;
class QtAccordion;
class QtAccordionPage;

// The histogram dock: a "Settings" page with the three display settings and a "Display" page
// with the picture box the histogram is drawn into, which takes the height the settings leave.
class QtHistogramSettingsView : public QDockWidget, public IHistogramSettingsView {
public:
    explicit QtHistogramSettingsView(QWidget* parent = nullptr);
    ~QtHistogramSettingsView() override;

    void repaint() override;
    void setSettings(bool colorImage, bool colorFormats) override;
    void setSelection(bool showZeros, const std::wstring& displayMode, const std::wstring& channels) override;

    // The lowest the picture area gets, however small the dock.
    static constexpr int MinimumPictureHeight = 192;
    // What every paint starts from.
    static constexpr int BackgroundRed = 45;
    static constexpr int BackgroundGreen = 45;
    static constexpr int BackgroundBlue = 48;

    QtAccordion* accordion() const { return accordion_; }
    QtAccordionPage* settingsPage() const { return settingsPage_; }
    QtAccordionPage* displayPage() const { return displayPage_; }
    PropertyGrid* settingsGrid() const { return settingsGrid_; }
    BoolParamater* showZerosRow() const { return showZerosRow_; }
    ListParameter* displayModeRow() const { return displayModeRow_; }
    ListParameter* channelsRow() const { return channelsRow_; }
    QtPictureBox* pictureBox() const { return pictureBox_; }
    QFrame* pictureFrame() const { return pictureFrame_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Gives the picture area the height the dock has left beside the settings.
    void relayout();
    void paintPicture(cvngx::Graphics& graphics);

    QtAccordion* accordion_;
    QtAccordionPage* settingsPage_;
    QtAccordionPage* displayPage_;
    PropertyGrid* settingsGrid_;
    BoolParamater* showZerosRow_;
    ListParameter* displayModeRow_;
    ListParameter* channelsRow_;
    QFrame* pictureFrame_;
    QtPictureBox* pictureBox_;
    bool suppressEvents_ = false;
    bool lastColorImage_ = true;
    bool lastColorFormats_ = true;
    // The picture box's, kept here so that repaint touches nothing of the widgets.
    std::shared_ptr<QtPictureBox::RepaintRequest> repaintRequest_;
};

} // namespace app::QtView

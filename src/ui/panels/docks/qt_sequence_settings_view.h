#pragma once

#include "ui/panels/docks/sequence_settings_view.h"

#include <QtWidgets/QDockWidget>

#include <string>
#include <vector>

class QLabel;

namespace app::QtView {

class BoolParamater;
class FilenameParameter;
class IntParameter;
class ListParameter;
class PropertyGrid;
class QtAccordion;
class StringParameter;

// The image-sequence settings dock: five pages (file name and target, file type, hot key,
// interval, end of the sequence) over the record of the sequence's settings.
class QtSequenceSettingsView : public QDockWidget, public ISequenceSettingsView {
public:
    QtSequenceSettingsView(const SequenceViewData& data, QWidget* parent);
    ~QtSequenceSettingsView() override;

    void setEnabled(bool enabled) override;
    void update(const SequenceViewData& data) override;

    // The rows, for the owner's tests and screenshots.
    QtAccordion* accordion() const { return accordion_; }
    FilenameParameter* targetDirectoryRow() const { return targetDirectory_; }
    StringParameter* prefixRow() const { return prefix_; }
    BoolParamater* indexEnabledRow() const { return indexEnabled_; }
    IntParameter* indexRow() const { return index_; }
    BoolParamater* timestampEnabledRow() const { return timestampEnabled_; }
    ListParameter* timestampRow() const { return timestamp_; }
    ListParameter* imageFileTypeRow() const { return imageFileType_; }
    IntParameter* jpegQualityRow() const { return jpegQuality_; }
    ListParameter* hotkeyRow() const { return hotkey_; }
    IntParameter* intervalMinutesRow() const { return intervalMinutes_; }
    IntParameter* intervalSecondsRow() const { return intervalSeconds_; }
    BoolParamater* endAfterTimeRow() const { return endAfterTime_; }
    IntParameter* endMinutesRow() const { return endMinutes_; }
    IntParameter* endSecondsRow() const { return endSeconds_; }
    BoolParamater* endAfterFramesRow() const { return endAfterFrames_; }
    IntParameter* endFramesRow() const { return endFrames_; }

    // The borders of an accepted and of a refused prefix.
    static constexpr const char* ValidPrefixStyle = "border: 1px solid #3f3f46;";
    static constexpr const char* InvalidPrefixStyle = "border: 1px solid #ff0000;";

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // A row's label and widget, so that both can be enabled together.
    struct RowPair {
        QLabel* label = nullptr;
        QWidget* widget = nullptr;
        void setEnabled(bool enabled) const;
    };

    void buildFileNamePage(PropertyGrid* grid);
    void buildFileTypePage(PropertyGrid* grid);
    void buildMiscellaneousPage(PropertyGrid* grid);
    void buildIntervalPage(PropertyGrid* grid);
    void buildEndPage(PropertyGrid* grid);

    void browse();
    void prefixEdited(const std::wstring& text);
    // Stores nothing and throws std::runtime_error with the text when the value is not one of
    // the choices.
    static void requireChoice(const std::vector<std::wstring>& choices, const std::wstring& value, const char* error);
    // The record after an edit goes out.
    void raiseChanged();

    bool updating_ = false;
    QtAccordion* accordion_;
    std::vector<PropertyGrid*> grids_;

    FilenameParameter* targetDirectory_ = nullptr;
    StringParameter* prefix_ = nullptr;
    BoolParamater* indexEnabled_ = nullptr;
    IntParameter* index_ = nullptr;
    BoolParamater* timestampEnabled_ = nullptr;
    ListParameter* timestamp_ = nullptr;
    ListParameter* imageFileType_ = nullptr;
    IntParameter* jpegQuality_ = nullptr;
    ListParameter* hotkey_ = nullptr;
    IntParameter* intervalMinutes_ = nullptr;
    IntParameter* intervalSeconds_ = nullptr;
    BoolParamater* endAfterTime_ = nullptr;
    IntParameter* endMinutes_ = nullptr;
    IntParameter* endSeconds_ = nullptr;
    BoolParamater* endAfterFrames_ = nullptr;
    IntParameter* endFrames_ = nullptr;

    RowPair indexRow_;
    RowPair timestampRow_;
    RowPair jpegQualityRow_;
    RowPair endMinutesRow_;
    RowPair endSecondsRow_;
    RowPair endFramesRow_;
};

} // namespace app::QtView

#pragma once

#include "ui/panels/docks/parameter_view.h"
#include "ui/panels/widgets/push_parameter.h"

#include <QtCore/QPointer>
#include <QtWidgets/QDockWidget>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace app::QtView {

class BoolParamater;
class ListParameter;
class PropertyGrid;
class QtAccordion;
class QtAccordionPage;

// The parameter dock: a "General" page with the set selector (labelled with the dock's title)
// and the "Enabled:" switch, and a "Parameters" page with one row per parameter of the set.
class QtParameterViewBase : public QDockWidget, public IParameterView {
public:
    QtParameterViewBase(const std::wstring& title, QWidget* parent);
    ~QtParameterViewBase() override;

    void setEnabled(bool enabled) override;
    void setContainerNames(const std::vector<std::wstring>& names) override;
    std::wstring currentContainerName() override;
    void setContainerEnabled(bool enabled) override;
    void selectContainer(const std::wstring& name) override;
    void clearParameters() override;
    void showParameters(const std::vector<std::shared_ptr<helper::Parameter>>& parameters) override;

    QtAccordion* accordion() const { return accordion_; }
    PropertyGrid* generalGrid() const { return generalGrid_; }
    PropertyGrid* parametersGrid() const { return parametersGrid_; }
    ListParameter* selector() const { return selector_; }
    BoolParamater* enabledSwitch() const { return enabledSwitch_; }
    // The "Reset" button of the rows shown last; null before the first showParameters and
    // after clearParameters.
    PushParameter* resetButton() const { return resetButton_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void addRow(const std::shared_ptr<helper::Parameter>& parameter);
    void resetRows();
    // Closes and reopens the "Parameters" page once the event loop runs, so that the page
    // takes the height of its new rows.
    void schedulePageRefresh();

    bool suppress_ = false;
    QtAccordion* accordion_;
    QtAccordionPage* generalPage_;
    QtAccordionPage* parametersPage_;
    PropertyGrid* generalGrid_;
    PropertyGrid* parametersGrid_;
    ListParameter* selector_;
    BoolParamater* enabledSwitch_;
    QPointer<PushParameter> resetButton_;
    // The INT, FLOAT, BOOL and LIST rows of the set shown, for Reset. The rows hold the
    // parameters themselves; this map only finds their widgets.
    std::map<std::shared_ptr<helper::Parameter>, QPointer<QWidget>> rows_;
};

} // namespace app::QtView

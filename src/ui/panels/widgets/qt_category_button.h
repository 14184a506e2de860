#pragma once

#include "helper/event.h"
#include "helper/view_base.h"

#include <QtWidgets/QPushButton>

#include <string>

namespace app::QtView {

class QtAccordionPage;

// The full-width header of an accordion page: pressing it opens or closes the page.
class QtCategoryButton : public QPushButton, public IViewBase {
public:
    QtCategoryButton(QtAccordionPage* page, const std::wstring& text, QWidget* parent = nullptr);

    QtAccordionPage* page() const { return page_; }
    // Shows the arrow of an open or of a closed page.
    void showExpanded(bool expanded);

    // The header closed its page.
    Event<> page_collapsed;
    // The header opened its page.
    Event<> page_expanded;

private:
    void pressedHeader();

    QtAccordionPage* page_;
};

} // namespace app::QtView

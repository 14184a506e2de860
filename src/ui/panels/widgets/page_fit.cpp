/*
 * Sizes filled accordion pages and opens them. Each widget takes its preferred size first, because
 * updateSizeHint adds up the widgets' current sizes.
 */
#include "ui/panels/widgets/page_fit.h"

#include "ui/panels/widgets/qt_accordion.h"

#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

namespace app::QtView {

void fitPageToContent(QtAccordionPage* page)
{
    QVBoxLayout* layout = page->layout();
    for (int i = 0; i < layout->count(); ++i) {
        // Spacers and nested layouts have no widget and are passed over.
        if (QWidget* widget = layout->itemAt(i)->widget())
            widget->adjustSize();
    }
    page->updateSizeHint();
}

void fitAndExpandPages(QtAccordion* accordion)
{
    for (QtAccordionPage* page : accordion->pages()) {
        fitPageToContent(page);
        page->setExpanded(true);
    }
}

} // namespace app::QtView

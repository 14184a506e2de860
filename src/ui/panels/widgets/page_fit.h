#pragma once

namespace app::QtView {

class QtAccordion;
class QtAccordionPage;

// Gives every widget of the page its preferred size, then sizes the page's content row to them.
// A page filled before its dock was ever shown would otherwise be sized from the widgets' size
// before layout (a widget made without a parent counts as 640 × 480).
void fitPageToContent(QtAccordionPage* page);

// Fits every page of the accordion to its content and opens each.
void fitAndExpandPages(QtAccordion* accordion);

} // namespace app::QtView

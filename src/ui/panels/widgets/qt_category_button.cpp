#include "ui/panels/widgets/qt_category_button.h"

#include "helper/application_context.h"
#include "ui/panels/widgets/qt_accordion.h"
#include "ui/panels/widgets/slot_guard.h"

#include <QtGui/QIcon>
#include <QtGui/QPixmap>

namespace app::QtView {

namespace {

constexpr const char* HeaderStyle =
    "QPushButton { background-color: #252526;text-align: left;padding-left: 4px;border: none;}";

// A picture of the data directory through the application context; no icon without one.
QIcon dataIcon(const std::wstring& name)
{
    const auto context = application::get_application_context();
    if (!context)
        return QIcon();
    return QIcon(context->load_pixmap(name));
}

} // namespace

QtCategoryButton::QtCategoryButton(QtAccordionPage* page, const std::wstring& text, QWidget* parent)
    : QPushButton(QString::fromStdWString(text), parent), page_(page)
{
    setStyleSheet(QString::fromLatin1(HeaderStyle));
    setMinimumHeight(28);
    showExpanded(false);
    // On pressed, not clicked: the page answers as the mouse goes down.
    QObject::connect(this, &QPushButton::pressed, this, [this] {
        guardSlot("QtCategoryButton: pressed", [&] { pressedHeader(); });
    });
}

void QtCategoryButton::showExpanded(bool expanded)
{
    setIcon(dataIcon(expanded ? L"arrow-down.png" : L"arrow-left.png"));
}

void QtCategoryButton::pressedHeader()
{
    if (page_->isExpanded()) {
        page_->setExpanded(false);
        page_collapsed.raise(this);
    } else {
        page_->setExpanded(true);
        page_expanded.raise(this);
    }
}

} // namespace app::QtView

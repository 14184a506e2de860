/*
 * Shows a word-wrapped text in a label and keeps its own copy in text_ for the accessor.
 */
#include "ui/panels/widgets/info_parameter.h"

namespace app::QtView {

InfoParameter::InfoParameter(const std::wstring& text, QWidget* parent)
    : QLabel(QString::fromStdWString(text), parent), text_(text)
{
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setWordWrap(true);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    adjustSize();
}

} // namespace app::QtView

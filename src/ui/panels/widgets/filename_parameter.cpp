/*
 * Couples a stored path with the line edit that displays it and turns Qt's signals into the
 * widget's own events. A text change runs through the handler that updates path_ and raises
 * value_changed, while setValue writes both sides silently. Both handlers run inside guardSlot.
 */
#include "ui/panels/widgets/filename_parameter.h"

#include "helper/localization.h"
#include "ui/panels/widgets/slot_guard.h"

#include <QtCore/QSignalBlocker>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

namespace app::QtView {

FilenameParameter::FilenameParameter(const std::wstring& path, QWidget* parent)
    : QWidget(parent), path_(path), lineEdit_(new QLineEdit(QString::fromStdWString(path), this)),
      button_(new QPushButton(QString::fromStdWString(Localization::getString("Messages/Browse")), this))
{
    // Stops typing only; a setText through lineEdit() still reaches the textChanged handler below.
    lineEdit_->setReadOnly(true);
    lineEdit_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    button_->setMinimumWidth(75);
    button_->setMaximumHeight(24);

    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(4);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(lineEdit_, 1);
    layout->addWidget(button_);

    QObject::connect(lineEdit_, &QLineEdit::textChanged, this, [this](const QString& text) {
        guardSlot("FilenameParameter: text changed", [&] {
            path_ = text.toStdWString();
            value_changed.raise(this, path_);
        });
    });
    QObject::connect(button_, &QPushButton::clicked, this, [this] {
        guardSlot("FilenameParameter: browse", [&] { browse_clicked.raise(this); });
    });
}

void FilenameParameter::setValue(const std::wstring& path)
{
    path_ = path;
    // Without the blocker, setText would emit textChanged and raise value_changed for the owner's
    // own update.
    const QSignalBlocker blocker(lineEdit_);
    lineEdit_->setText(QString::fromStdWString(path));
}

} // namespace app::QtView

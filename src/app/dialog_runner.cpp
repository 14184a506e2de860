/*
 * Builds a DialogRunner whose three functions call Qt's static dialog helpers. Each one blocks in
 * a modal dialog until the user answers. The lambdas capture nothing, so the runner may be copied
 * and kept after this call.
 */
#include "app/dialog_runner.h"

#include <QtWidgets/QInputDialog>
#include <QtWidgets/QLineEdit>

namespace application {

DialogRunner qtDialogs()
{
    DialogRunner runner;
    runner.file = [](const FileDialogRequest& request) {
        FileDialogAnswer answer;
        // Qt preselects the entry found here and writes the user's choice back through the
        // pointer, so a copy is passed and the request stays unchanged.
        answer.selectedFilter = request.selectedFilter;
        if (request.save)
            answer.path = QFileDialog::getSaveFileName(request.parent, request.caption, request.directory, request.filter,
                                                       &answer.selectedFilter, request.options);
        else
            answer.path = QFileDialog::getOpenFileName(request.parent, request.caption, request.directory, request.filter,
                                                       &answer.selectedFilter, request.options);
        return answer;
    };
    runner.directory = [](const QString& startDirectory, QFileDialog::Options options) {
        return QFileDialog::getExistingDirectory(nullptr, QStringLiteral("Open Directory"), startDirectory, options);
    };
    runner.textInput = [](const QString& title, const QString& label) {
        TextInputAnswer answer;
        // The flag tells OK on an empty field from a cancel, since both give an empty text.
        answer.text = QInputDialog::getText(nullptr, title, label, QLineEdit::Normal, QString(), &answer.confirmed);
        return answer;
    };
    return runner;
}

} // namespace application

#pragma once

#include <QtCore/QString>
#include <QtWidgets/QFileDialog>

#include <functional>

class QWidget;

namespace application {

// What the application context asks of a standard dialog, and what the user answered. The
// context shows Qt's dialogs through these functions, so tests can answer in their place.
struct FileDialogRequest {
    bool save = false; // a save dialog; otherwise an open dialog
    QWidget* parent = nullptr;
    QString caption;
    QString directory;
    QString filter;         // entries separated by ";; "
    QString selectedFilter; // the entry selected at first (may be empty)
    QFileDialog::Options options;
};

struct FileDialogAnswer {
    QString path; // empty: cancelled
    QString selectedFilter;
};

struct TextInputAnswer {
    bool confirmed = false;
    QString text;
};

struct DialogRunner {
    std::function<FileDialogAnswer(const FileDialogRequest&)> file;
    // Start directory -> chosen directory (empty: cancelled).
    std::function<QString(const QString& startDirectory, QFileDialog::Options options)> directory;
    std::function<TextInputAnswer(const QString& title, const QString& label)> textInput;
};

// Qt's own dialogs.
DialogRunner qtDialogs();

} // namespace application

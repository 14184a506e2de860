#include "app/restart.h"

#include "app/settings_lock.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtWidgets/QMessageBox>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace application {

namespace {

// QProcess reports a detached start only as failed; the program file is what can be looked at
// afterwards (it may have been removed or replaced while this instance ran).
std::string why_not_started(const QString& program)
{
    if (program.isEmpty())
        return "the program's own file is not known";
    const QByteArray path = QFile::encodeName(program);
    if (::access(path.constData(), X_OK) != 0)
        return std::error_code(errno, std::generic_category()).message();
    std::error_code error;
    if (!std::filesystem::is_regular_file(path.constData(), error))
        return "it is not a program file";
    return "the system did not start a new process";
}

} // namespace

std::string start_detached(const QString& program, const QStringList& arguments)
{
    if (!program.isEmpty()) {
        QProcess process;
        process.setProgram(program);
        process.setArguments(arguments);
        // The new instance waits for this one's lock on the settings folder while this one lives.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(restarted_from_variable), QString::number(::getpid()));
        process.setProcessEnvironment(environment);
        if (process.startDetached())
            return {};
    }
    return why_not_started(program);
}

void show_restart_failure(const QString& program, const std::string& reason)
{
    // The main window has closed already: the box stands alone.
    QMessageBox box;
    box.setWindowTitle(QStringLiteral("Error"));
    box.setIcon(QMessageBox::Critical);
    box.setText(QStringLiteral("The program could not be started again: %1.").arg(QString::fromStdString(reason)));
    box.setInformativeText(program);
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
}

} // namespace application

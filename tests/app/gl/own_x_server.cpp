#include "own_x_server.h"

#include "program_run.h"

#include <QtCore/QElapsedTimer>

#include <gtest/gtest.h>

namespace programrun {

namespace {

// Long enough for a busy machine; a server that has not written its number by then never will.
constexpr int StartMilliseconds = 120000;
// A display no server answers on: what the session is given when the suite's server did not start.
const std::string NoDisplay = ":65535";

} // namespace

// The server picks its display number itself and writes it once it takes clients, so that two
// tests starting servers at once can never choose the same number.
OwnXServer::OwnXServer()
{
    server_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
    if (server_.waitForStarted(StartMilliseconds)) {
        QElapsedTimer waited;
        waited.start();
        while (!server_.canReadLine() && server_.state() == QProcess::Running && waited.elapsed() < StartMilliseconds)
            server_.waitForReadyRead(1000);
        const QByteArray number = server_.readLine().trimmed();
        if (!number.isEmpty())
            display_ = ":" + number.toStdString();
    }
    const bool started = !display_.empty();
    if (!started) {
        // Never the shared screen in its place: the suite's tests fail instead of reading another's.
        ADD_FAILURE() << "no X server of the suite's own: Xvfb did not start or did not take clients";
        display_ = NoDisplay;
    }
    session_ = std::make_unique<xclient::Session>(display_, started ? 10s : 0s);
    manager_ = std::make_unique<xclient::WindowManager>(display_);
}

OwnXServer::~OwnXServer()
{
    manager_.reset();
    session_.reset();
    server_.terminate();
    server_.waitForFinished(10000);
}

} // namespace programrun

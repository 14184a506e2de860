#pragma once

// An X server (Xvfb) that a test suite has to itself, with a client session on it and the test as
// its window manager: a program answers pings and close requests of the window manager only, and
// no window of another test covers its windows.

#include "window_manager.h"
#include "x_client.h"

#include <QtCore/QProcess>

#include <memory>
#include <string>

namespace programrun {

class OwnXServer {
public:
    // Started on a display number the server picks itself; a server that does not start fails the
    // suite.
    OwnXServer();
    ~OwnXServer();
    OwnXServer(const OwnXServer&) = delete;
    OwnXServer& operator=(const OwnXServer&) = delete;

    // ":N"
    const std::string& display() const { return display_; }
    xclient::Session& session() { return *session_; }
    xclient::WindowManager& manager() { return *manager_; }

private:
    std::string display_;
    QProcess server_;
    std::unique_ptr<xclient::Session> session_;
    std::unique_ptr<xclient::WindowManager> manager_;
};

} // namespace programrun

#include "own_x_server.h"

#include "program_run.h"

namespace programrun {

OwnXServer::OwnXServer() : display_(":" + std::to_string(freeDisplayNumber()))
{
    server_.start("Xvfb", {QString::fromStdString(display_), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
    server_.waitForStarted(10000);
    session_ = std::make_unique<xclient::Session>(display_, 10s);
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

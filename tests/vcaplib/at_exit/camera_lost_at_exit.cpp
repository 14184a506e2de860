// A camera lost while the program ends. The device-lost listener lets its grabber go, and the
// notification that called it still holds the grabber's state when main returns: the library's
// last owner is that notification, on the library's own thread. The program must end cleanly,
// with that thread ended; the sanitizer builds see whether anything freed was used on the way.
//
// A program of its own, since main must return: exit code 0 when all went well.

#include "vcaplib/grabber.h"
#include "vcaplib/test_api.h"

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

const std::wstring camera = L"Dodadar Sim Colour";

std::mutex m;
std::condition_variable changed;
bool called = false;
bool main_returned = false;
pid_t notifier = 0;
VcapLib::Grabber* grabber = nullptr;

struct LossListener : VcapLib::GrabberListener {
    void deviceLost(VcapLib::Grabber&) override
    {
        // The grabber goes; the notification under way keeps its state until it returns.
        delete grabber;
        grabber = nullptr;
        std::unique_lock lock(m);
        notifier = ::gettid();
        called = true;
        changed.notify_all();
        changed.wait(lock, [] { return main_returned; });
    }
    void deviceListChanged(VcapLib::Grabber&) override {}
};

LossListener listener;

// Registered before the library is first used, so it runs after the library's own reference
// has gone at exit: it lets the notification return and waits for the library's thread to end.
void after_main()
{
    pid_t thread = 0;
    {
        std::lock_guard lock(m);
        main_returned = true;
        thread = notifier;
    }
    changed.notify_all();
    const std::filesystem::path task = "/proc/self/task/" + std::to_string(thread);
    for (int i = 0; i < 1000 && std::filesystem::exists(task); ++i)
        std::this_thread::sleep_for(10ms);
    if (std::filesystem::exists(task)) {
        std::fprintf(stderr, "the library's notification thread did not end\n");
        std::_Exit(1);
    }
}

} // namespace

int main()
{
    std::atexit(after_main);
    grabber = new VcapLib::Grabber;
    if (!grabber->openDev(camera) || !grabber->addListener(&listener, VcapLib::GrabberListener::eDEVICELOST)) {
        std::fprintf(stderr, "cannot open the simulated camera\n");
        return 1;
    }
    VcapLib::TestApi::lose(camera);
    std::unique_lock lock(m);
    if (!changed.wait_for(lock, 10s, [] { return called; })) {
        std::fprintf(stderr, "the device-lost listener was not called\n");
        return 1;
    }
    return 0;
}

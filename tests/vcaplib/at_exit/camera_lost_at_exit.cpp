// A camera lost while the program ends. The device-lost listener lets its grabber go, and the
// notification that called it still holds the grabber's state when main returns and exit lets go
// of the library's own reference: the library's last owner is that notification, on the
// library's own thread, which then destroys the library's core. The program's end must wait for
// that thread, instead of destroying static objects under it; the sanitizer builds see whether
// anything freed was used on the way.
//
// A program of its own, since main must return: exit code 0 when all went well.

#include "vcaplib/grabber.h"
#include "vcaplib/test_api.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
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
VcapLib::Grabber* grabber = nullptr;
// Set as the notification thread ends, after everything it destroyed on its way out.
std::atomic<bool> notification_thread_ended{false};

struct EndMark {
    ~EndMark() { notification_thread_ended = true; }
};

struct LossListener : VcapLib::GrabberListener {
    void deviceLost(VcapLib::Grabber&) override
    {
        thread_local EndMark mark;
        static_cast<void>(mark);
        // The grabber goes; the notification under way keeps its state until it returns.
        delete grabber;
        grabber = nullptr;
        std::unique_lock lock(m);
        called = true;
        changed.notify_all();
        changed.wait(lock, [] { return main_returned; });
        lock.unlock();
        // Still at work while exit lets go of the library: the notification is the library's
        // last owner when it returns.
        std::this_thread::sleep_for(300ms);
    }
    void deviceListChanged(VcapLib::Grabber&) override {}
};

LossListener listener;

// Registered after the library's first use, so it runs before the library's static objects go:
// main has returned, and the notification may go on.
void release_notification()
{
    {
        std::lock_guard lock(m);
        main_returned = true;
    }
    changed.notify_all();
}

// Registered before the library's first use, so it runs after the library's static objects have
// gone: by then the notification thread must have ended, with no waiting here.
void after_library()
{
    if (!notification_thread_ended) {
        std::fprintf(stderr, "the library's notification thread was still running when its static objects had gone\n");
        std::_Exit(1);
    }
}

} // namespace

int main()
{
    std::atexit(after_library);
    grabber = new VcapLib::Grabber;
    std::atexit(release_notification);
    if (!grabber->openDev(camera) || !grabber->addListener(&listener, VcapLib::GrabberListener::eDEVICELOST)) {
        std::fprintf(stderr, "cannot open the simulated camera\n");
        return 1;
    }
    VcapLib::TestApi::lose(camera);
    std::unique_lock lock(m);
    if (!changed.wait_for(lock, 60s, [] { return called; })) {
        std::fprintf(stderr, "the device-lost listener was not called\n");
        return 1;
    }
    return 0;
}

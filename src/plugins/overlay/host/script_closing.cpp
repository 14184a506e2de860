#include "plugins/overlay/host/script_closing.h"

#include "plugins/overlay/host/script_call_record.h"
#include "plugins/overlay/host/script_commands.h"

#include <lua.hpp>
#include <spdlog/spdlog.h>

#include <condition_variable>
#include <csignal>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include <pthread.h>

namespace app::ScriptClosing {

namespace {

struct Handed {
    lua_State* L;
    std::unique_ptr<ScriptCallRecord> record;
};

// The one thread of the process that closes interpreters; it starts with the first.
class Closer {
public:
    static Closer& instance()
    {
        static Closer closer;
        return closer;
    }

    void add(Handed handed)
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(handed));
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
        changed_.notify_all();
    }

    void waitUntilEmpty()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return queue_.empty() && !closing_; });
    }

    // What was handed over is closed before the program ends: a script's files are written out.
    ~Closer()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

private:
    // The commands of the pipes closed at the program's end go to the reaper, which thus ends
    // after this.
    Closer() { ScriptCommands::standBy(); }

    void run()
    {
        // A pipe whose command has ended takes no more data: writing out what a script left in
        // it then fails here, instead of ending the program.
        sigset_t brokenPipe;
        sigemptyset(&brokenPipe);
        sigaddset(&brokenPipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty())
                return;
            Handed handed = std::move(queue_.front());
            queue_.pop_front();
            closing_ = true;
            lock.unlock();
            try {
                lua_close(handed.L);
            } catch (const std::exception& e) {
                spdlog::error("Overlay scripts: closing a switched-off script failed: {}", e.what());
            }
            handed.record.reset();
            lock.lock();
            closing_ = false;
            changed_.notify_all();
        }
    }

    std::mutex mutex_; // guards everything below
    std::condition_variable changed_;
    std::deque<Handed> queue_;
    bool closing_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace

void closeAway(lua_State* L)
{
    if (!L)
        return;
    const ScriptCallRecord& old = callRecord(L);
    auto record = std::make_unique<ScriptCallRecord>();
    record->mainThread = L;
    record->hook = old.hook;
    record->openFiles = old.openFiles;
    record->memoryInUse = old.memoryInUse;
    record->memoryLimit = old.memoryLimit;
    record->patterns = old.patterns;
    record->closing = true;
    // The allocator counts in whatever record it was given; the files' finalizers find theirs
    // through the extra space.
    void* unused = nullptr;
    const lua_Alloc allocator = lua_getallocf(L, &unused);
    lua_setallocf(L, allocator, record.get());
    attachCallRecord(L, record.get());
    Closer::instance().add({L, std::move(record)});
}

void waitUntilClosed()
{
    Closer::instance().waitUntilEmpty();
}

} // namespace app::ScriptClosing

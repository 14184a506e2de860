// ThreadSanitizer's reports of a race that a library has with itself, left out in the
// ThreadSanitizer build only (-DSANITIZE=thread), compiled into every program of that build:
// dodadar, dodadar-probe and the test programs (src/CMakeLists.txt).
//
// Qt Core and glib are not built with the sanitizer: it sees none of their own memory accesses
// and none of their futex locks (QMutex), only their calls into the C library (memmove, malloc,
// free, pthread_*). Two such calls on the library's own data, ordered by a lock it cannot see,
// read as a race. A suppression cannot name them alone: an entry matches a frame anywhere in
// either access's stack, and the stack of every function of this program that Qt calls (a slot,
// a timer's or queued call's function, QThread::run) holds the Qt frame that called it, so that
// an entry naming the library also hides this program's own races there; and an entry that takes
// the library's calls out of the sanitizer's sight (called_from_lib) would drop its pthread and
// eventfd calls too, by which the sanitizer follows a queued call from one thread to another.
//
// So the report is judged here, where the sanitizer asks the program before it prints one: a
// race is left out only when each of its accesses was made by one of the libraries below, that
// is, the first frame of each access's stack outside the sanitizer's own runtime lies in one of
// them (where one access's stack is lost, see kLibraryThreads and qtCoreBlock). A race in which
// one side is this program's code, such as Qt copying a buffer of ours while a thread of ours
// writes it, is reported as before.
//
// Each library below, with the reports it answers (seen in the programs that use Qt on an X
// server):
// - Qt Core: its list of posted events, which every thread that posts to the GUI thread inserts
//   into and the GUI thread takes from, under the list's QMutex (memmove against memmove); an
//   event posted to the D-Bus thread, made on the GUI thread and deleted there (operator new
//   against operator delete in QCoreApplicationPrivate::sendPostedEvents); the D-Bus thread's
//   entries in Qt's type registry against the GUI thread's lookups (malloc from
//   QArrayData::allocate, memcpy from QByteArray::append against memcmp), and their removal as
//   the program ends (QMetaType::unregisterConverterFunction); the D-Bus thread's objects deleted
//   on the GUI thread after that thread has finished (operator delete from
//   QObjectPrivate::~QObjectPrivate against QObject::moveToThread); the file dialog's gatherer
//   thread's QWaitCondition, woken and destroyed by the GUI thread (pthread_mutex_lock,
//   pthread_mutex_destroy and pthread_cond_destroy against pthread_cond_wait).
// - glib: the main context that Qt's X event reader thread and the GUI thread share (g_realloc
//   against g_memdup2, and the context's wake-up eventfd made on one thread and written from the
//   other).

#include <cstddef>
#include <cstring>

namespace {

constexpr const char* kQtCore = "libQt5Core.so";
constexpr const char* kLibraries[] = {kQtCore, "libglib-2.0.so"};

// The threads Qt starts for itself, which run none of this program's code: its D-Bus connection,
// its X event reader and the file dialog's gatherer. Where the sanitizer has lost the stack of
// one access (an old one: "failed to restore the stack"), the race is left out only when the
// other access is a listed library's on one of these threads: an event posted to the D-Bus
// thread and deleted there by QCoreApplicationPrivate::sendPostedEvents, against its making on
// the GUI thread, whose stack is gone by then.
constexpr const char* kLibraryThreads[] = {"QDBusConnection", "QXcbEventQueue", "QFileInfoGather"};

} // namespace

// The sanitizer's interface for reading a report (its debugging interface) and for naming a
// program counter's module; gcc's sanitizer headers do not declare them.
extern "C" {
int __tsan_get_report_data(void* report, const char** description, int* count, int* stack_count, int* mop_count,
                           int* loc_count, int* mutex_count, int* thread_count, int* unique_tid_count,
                           void** sleep_trace, unsigned long trace_size);
int __tsan_get_report_mop(void* report, unsigned long idx, int* tid, void** addr, int* size, int* write, int* atomic,
                          void** trace, unsigned long trace_size);
int __tsan_get_report_thread(void* report, unsigned long idx, int* tid, unsigned long* os_id, int* running,
                             const char** name, int* parent_tid, void** trace, unsigned long trace_size);
int __tsan_get_report_loc(void* report, unsigned long idx, const char** type, void** addr, unsigned long* start,
                          unsigned long* size, int* tid, int* fd, int* suppressable, void** trace,
                          unsigned long trace_size);
int __sanitizer_get_module_and_offset_for_pc(void* pc, char* module_path, size_t module_path_len, void** pc_offset);
}

namespace {

// The file name of the module that holds the program counter; false when none does.
__attribute__((no_sanitize("thread"))) bool moduleOf(void* pc, char (&path)[4096], const char*& file)
{
    void* offset = nullptr;
    if (pc == nullptr || __sanitizer_get_module_and_offset_for_pc(pc, path, sizeof path, &offset) == 0)
        return false;
    const char* slash = std::strrchr(path, '/');
    file = slash != nullptr ? slash + 1 : path;
    return true;
}

// Whether the module's file name is the library's (with any version after it).
__attribute__((no_sanitize("thread"))) bool isLibrary(const char* file, const char* library)
{
    return std::strncmp(file, library, std::strlen(library)) == 0;
}

__attribute__((no_sanitize("thread"))) bool inListedLibrary(const char* file)
{
    for (const char* library : kLibraries) {
        if (isLibrary(file, library))
            return true;
    }
    return false;
}

// The file name of the module of the stack's first frame outside the sanitizer's own runtime;
// null where a frame lies in no module, or every frame is the runtime's.
__attribute__((no_sanitize("thread"))) const char* firstModuleOutsideRuntime(void* const (&trace)[16],
                                                                             char (&path)[4096])
{
    for (void* pc : trace) {
        const char* file = nullptr;
        if (!moduleOf(pc, path, file))
            return nullptr;
        if (!isLibrary(file, "libtsan.so"))
            return file;
    }
    return nullptr;
}

// Who made an access, as far as this file judges it.
enum class Maker { ThisProgram, Library, QtCore, LibraryOnItsOwnThread, Lost };

// Whether the report's thread `tid` is one Qt starts for itself.
__attribute__((no_sanitize("thread"))) bool libraryThread(void* report, int threads, int tid)
{
    for (int i = 0; i < threads; ++i) {
        int id = 0;
        unsigned long os_id = 0;
        int running = 0;
        const char* name = nullptr;
        int parent = 0;
        void* trace[1] = {};
        if (__tsan_get_report_thread(report, static_cast<unsigned long>(i), &id, &os_id, &running, &name, &parent,
                                     trace, 1) == 0 ||
            id != tid || name == nullptr)
            continue;
        for (const char* own : kLibraryThreads) {
            if (std::strcmp(name, own) == 0)
                return true;
        }
    }
    return false;
}

// Whether the access's first frame outside the sanitizer's runtime lies in a listed library (Qt
// Core, or on one of Qt's own threads), or the access's stack is lost.
__attribute__((no_sanitize("thread"))) Maker makerOf(void* report, int threads, int mop)
{
    int tid = 0;
    void* addr = nullptr;
    int size = 0;
    int write = 0;
    int atomic = 0;
    void* trace[16] = {};
    if (__tsan_get_report_mop(report, static_cast<unsigned long>(mop), &tid, &addr, &size, &write, &atomic, trace,
                              16) == 0)
        return Maker::ThisProgram;
    if (trace[0] == nullptr)
        return Maker::Lost;
    char path[4096];
    const char* file = firstModuleOutsideRuntime(trace, path);
    if (file == nullptr || !inListedLibrary(file))
        return Maker::ThisProgram;
    if (libraryThread(report, threads, tid))
        return Maker::LibraryOnItsOwnThread;
    return isLibrary(file, kQtCore) ? Maker::QtCore : Maker::Library;
}

// Whether the report's memory is a heap block that Qt Core allocated for itself: the first frame
// of its allocation stack outside the sanitizer's runtime lies in Qt Core (an array of Qt's, from
// QArrayData::allocate).
//
// Where one access's stack is lost and the other is Qt Core's, this is what leaves the race out.
// Qt Core's list of posted events is such an array: a thread that posts to the GUI thread (a
// camera's frame thread asking for a repaint) grows it, and the GUI thread moves its entries
// under a QMutex the sanitizer does not see; once that thread has made enough accesses since, the
// sanitizer no longer holds the stack of its write there. The sanitizer cannot say which of Qt's
// arrays a block is (its allocation stack skips Qt's own frames), so this also leaves out a write
// of this program's own into an array of Qt's (a QByteArray's data) whose stack is lost; with its
// stack kept, such a write is reported, and a block that this program allocated always is.
__attribute__((no_sanitize("thread"))) bool qtCoreBlock(void* report, int locations)
{
    if (locations != 1)
        return false;
    const char* type = nullptr;
    void* addr = nullptr;
    unsigned long start = 0;
    unsigned long size = 0;
    int tid = 0;
    int fd = 0;
    int suppressable = 0;
    void* trace[16] = {};
    if (__tsan_get_report_loc(report, 0, &type, &addr, &start, &size, &tid, &fd, &suppressable, trace, 16) == 0 ||
        type == nullptr || std::strcmp(type, "heap") != 0)
        return false;
    char path[4096];
    const char* file = firstModuleOutsideRuntime(trace, path);
    return file != nullptr && isLibrary(file, kQtCore);
}

} // namespace

// The sanitizer's own hook (a weak definition in its runtime, which it calls for every report
// before printing it): true leaves the report out.
namespace __tsan {
struct ReportDesc;
bool OnReport(const ReportDesc* rep, bool suppressed);
} // namespace __tsan

__attribute__((no_sanitize("thread"))) bool __tsan::OnReport(const ReportDesc* rep, bool suppressed)
{
    if (suppressed)
        return true;
    void* report = const_cast<ReportDesc*>(rep);
    const char* description = nullptr;
    int count = 0;
    int stacks = 0;
    int mops = 0;
    int locations = 0;
    int mutexes = 0;
    int threads = 0;
    int unique_tids = 0;
    void* sleep_trace[1] = {};
    if (__tsan_get_report_data(report, &description, &count, &stacks, &mops, &locations, &mutexes, &threads,
                               &unique_tids, sleep_trace, 1) == 0 ||
        mops < 2)
        return false;
    bool lost = false;
    bool onItsOwnThread = false;
    bool qtCore = false;
    for (int mop = 0; mop < mops; ++mop) {
        switch (makerOf(report, threads, mop)) {
        case Maker::ThisProgram:
            return false;
        case Maker::Lost:
            lost = true;
            break;
        case Maker::LibraryOnItsOwnThread:
            onItsOwnThread = true;
            break;
        case Maker::QtCore:
            qtCore = true;
            break;
        case Maker::Library:
            break;
        }
    }
    return !lost || onItsOwnThread || (qtCore && qtCoreBlock(report, locations));
}

// ThreadSanitizer's reports of a race that Qt Core or glib has with itself, left out in the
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
// So the report is judged here, where the sanitizer asks the program before it prints one, by
// who made each access: the first frame of its stack outside the sanitizer's own runtime, named as
// the sanitizer's symbolizer names it (Qt Core has no debugging symbols: its exported functions
// have names, its internal ones none), and the thread it was made on. Whose memory it is does not
// make a race Qt's: a block that Qt Core allocates on a call of ours (the bytes of a QByteArray,
// QString or container of ours, wherever the object lives) is this program's data, and Qt's own
// lists are blocks that Qt Core allocated on calls of ours too (its list of posted events grows as
// a thread of ours posts an event). The sanitizer records no frame of a library that is not built
// with it but the one that called the C library, and, of this program's, none but the function
// that called the one that called Qt, so both have the allocation stack "malloc <-
// QArrayData::allocate <- a function of ours".
// - An access made by this program's code (or by a library that is not judged here) is this
//   program's: the race is reported. Code of Qt's headers compiled into this program counts as
//   ours, but for Qt's call of a slot with a queued call's arguments (kSlotCallHeader) reading a
//   block that Qt's hand-over made: the queued call's event or a copy of an argument.
// - An access is Qt's own when a function of Qt's hand-over of posted events and queued calls or
//   of its type registry made it (kHandOvers), when it was made on a thread Qt starts for itself
//   (kLibraryThreads), or by Qt Core or glib with no function of this program under way on its
//   thread (a QThread's start and end, Qt's clean-up as the program ends). The race is left out
//   when one access is Qt's own and none is this program's.
// - Qt Core's internal functions (no exported name: its list of posted events, its making of a
//   queued call) and glib (Qt's event loop) are Qt's inner workings: a race between two of them,
//   or one of them against an allocation or release made in Qt Core or against an access whose
//   stack the sanitizer has lost, is left out. Against a named function of Qt Core that this
//   program calls on its data (QByteArray::fill, QString::append, QFile::read), and between two
//   such functions or their allocations, the race is reported.
//
// What this cannot tell apart, and reports: this program's own code touching what Qt handed over
// (the text of a QString sent as a signal's argument, read in the slot against its making on the
// emitting thread, or that thread dropping its copy against Qt's free of the last one), and a
// QThread deleted after QThread::wait() against its run() reading it; Qt orders both with its
// QMutex, which the sanitizer does not see.
//
// The reports each rule answers (seen in the programs that use Qt on an X server):
// - hand-over: an event posted to the D-Bus thread, made on the GUI thread and deleted there
//   (operator new against operator delete in QCoreApplicationPrivate::sendPostedEvents); a queued
//   call's event and copies of its arguments that a thread of ours made (operator new in Qt's
//   making of the call and in QMetaType::create), read by Qt's call of the slot on the GUI thread
//   and deleted there; the D-Bus thread's entries in Qt's type registry against the GUI thread's
//   lookups, and their removal as the program ends (QMetaType::unregisterConverterFunction
//   against QHashData::allocateNode).
// - Qt's own threads: the D-Bus thread's objects deleted on the GUI thread after that thread has
//   finished (QObjectPrivate::~QObjectPrivate against QObject::moveToThread); the file dialog's
//   gatherer thread's QWaitCondition, woken and destroyed by the GUI thread (pthread_mutex_lock,
//   pthread_mutex_destroy and pthread_cond_destroy against pthread_cond_wait); glib's main context
//   that Qt's X event reader thread and the GUI thread share (g_realloc against g_memdup2, and the
//   context's wake-up eventfd made on one thread and written from the other).
// - no function of ours under way: a QThread's QWaitCondition, woken as the thread ends and
//   destroyed with the QThread (QWaitCondition::wakeAll against QWaitCondition::~QWaitCondition).
// - internal functions: Qt Core's list of posted events, which every thread that posts to the GUI
//   thread inserts into and the GUI thread takes from under the list's QMutex (memcpy against
//   memmove, against malloc from QArrayData::allocate where a thread of ours grew it, against the
//   free of a list that has moved, and, once a posting thread's stack is lost, against that).

#include <cstddef>
#include <cstring>

namespace {

constexpr const char* kQtCore = "libQt5Core.so";
constexpr const char* kGlib = "libglib-2.0.so";
constexpr const char* kLibraries[] = {kQtCore, kGlib};

// The threads Qt starts for itself, which run none of this program's code: its D-Bus connection,
// its X event reader and the file dialog's gatherer.
constexpr const char* kLibraryThreads[] = {"QDBusConnection", "QXcbEventQueue", "QFileInfoGather"};

// Qt Core's functions that hand a posted event or a queued call from one thread to another, and
// its type registry, which also makes and destroys a queued call's copies of the arguments.
constexpr const char* kHandOvers[] = {"QCoreApplication::postEvent(", "QCoreApplicationPrivate::sendPostedEvents(",
                                      "QMetaCallEvent::", "QMetaType::"};

// The header whose code calls a slot or functor with a signal's arguments, compiled into the
// program that connects it.
constexpr const char* kSlotCallHeader = "/QtCore/qobjectdefs_impl.h";

// The sanitizer's own functions that allocate or release memory, as its symbolizer names them.
constexpr const char* kAllocators[] = {"malloc",       "calloc",         "realloc",         "reallocarray",
                                       "free",         "memalign",       "posix_memalign",  "aligned_alloc",
                                       "operator new", "operator new[]", "operator delete", "operator delete[]"};

constexpr int kTraceSize = 16;

} // namespace

// The sanitizer's interface for reading a report (its debugging interface), for naming a program
// counter's module and for symbolizing it; gcc's sanitizer headers do not declare the first ones.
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
void __sanitizer_symbolize_pc(void* pc, const char* fmt, char* out_buf, size_t out_buf_size);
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

__attribute__((no_sanitize("thread"))) bool startsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

__attribute__((no_sanitize("thread"))) bool endsWith(const char* text, const char* suffix)
{
    const size_t length = std::strlen(text);
    const size_t suffixLength = std::strlen(suffix);
    return length >= suffixLength && std::strcmp(text + length - suffixLength, suffix) == 0;
}

__attribute__((no_sanitize("thread"))) bool inListedLibrary(const char* file)
{
    for (const char* library : kLibraries) {
        if (startsWith(file, library))
            return true;
    }
    return false;
}

// The first entry of the stack outside the sanitizer's own runtime, with its module's file name;
// -1 where a frame lies in no module, or every frame is the runtime's.
__attribute__((no_sanitize("thread"))) int firstFrameOutsideRuntime(void* const (&trace)[kTraceSize],
                                                                    char (&path)[4096], const char*& file)
{
    for (int i = 0; i < kTraceSize && trace[i] != nullptr; ++i) {
        if (!moduleOf(trace[i], path, file))
            return -1;
        if (!startsWith(file, "libtsan.so"))
            return i;
    }
    return -1;
}

// The innermost function or source file (`format` "%f" or "%s") of the frame, as the sanitizer's
// symbolizer names it; false where it has none. A frame's address is the one after its call.
__attribute__((no_sanitize("thread"))) bool symbolOf(void* pc, const char* format, char (&text)[4096])
{
    text[0] = '\0';
    __sanitizer_symbolize_pc(static_cast<char*>(pc) - 1, format, text, sizeof text);
    return text[0] != '\0' && std::strcmp(text, "<null>") != 0;
}

__attribute__((no_sanitize("thread"))) bool isHandOver(const char* function)
{
    for (const char* handOver : kHandOvers) {
        if (startsWith(function, handOver))
            return true;
    }
    return false;
}

// Whether the runtime's frame is one of its allocation or release functions.
__attribute__((no_sanitize("thread"))) bool isAllocator(void* pc)
{
    char function[4096];
    if (!symbolOf(pc, "%f", function))
        return false;
    const char* name = startsWith(function, "__interceptor_") ? function + std::strlen("__interceptor_") : function;
    for (const char* allocator : kAllocators) {
        const size_t length = std::strlen(allocator);
        if (std::strncmp(name, allocator, length) == 0 && (name[length] == '\0' || name[length] == '('))
            return true;
    }
    return false;
}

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

// Whether the report's memory is a heap block that Qt's hand-over made: allocated by Qt Core's
// making of a queued call (an internal function) or by a hand-over function (QMetaType::create).
__attribute__((no_sanitize("thread"))) bool madeByQtsHandOver(void* report, int locations)
{
    const char* type = nullptr;
    void* addr = nullptr;
    unsigned long start = 0;
    unsigned long size = 0;
    int tid = 0;
    int fd = 0;
    int suppressable = 0;
    void* trace[kTraceSize] = {};
    if (locations != 1 ||
        __tsan_get_report_loc(report, 0, &type, &addr, &start, &size, &tid, &fd, &suppressable, trace, kTraceSize) ==
            0 ||
        type == nullptr || std::strcmp(type, "heap") != 0)
        return false;
    char path[4096];
    const char* file = nullptr;
    const int first = firstFrameOutsideRuntime(trace, path, file);
    if (first < 0 || !startsWith(file, kQtCore))
        return false;
    char function[4096];
    return !symbolOf(trace[first], "%f", function) || isHandOver(function);
}

// Who made an access, as far as this file judges it.
enum class Maker {
    ThisProgram, // this program's code, or a library that is not listed
    QtOwn,       // Qt's hand-over, its own thread, or no code of ours under way
    QtInternal,  // Qt Core's internal functions, or glib
    QtMemory,    // an allocation or release made by a named function of Qt Core
    QtForUs,     // any other named function of Qt Core: what this program calls on its data
    Lost,        // the sanitizer no longer holds the stack
};

__attribute__((no_sanitize("thread"))) Maker makerOf(void* report, int threads, int locations, int mop)
{
    int tid = 0;
    void* addr = nullptr;
    int size = 0;
    int write = 0;
    int atomic = 0;
    void* trace[kTraceSize] = {};
    if (__tsan_get_report_mop(report, static_cast<unsigned long>(mop), &tid, &addr, &size, &write, &atomic, trace,
                              kTraceSize) == 0)
        return Maker::ThisProgram;
    if (trace[0] == nullptr)
        return Maker::Lost;
    char path[4096];
    const char* file = nullptr;
    const int first = firstFrameOutsideRuntime(trace, path, file);
    if (first < 0)
        return Maker::ThisProgram;
    char symbol[4096];
    if (!inListedLibrary(file)) {
        const bool slotCall = symbolOf(trace[first], "%s", symbol) && endsWith(symbol, kSlotCallHeader);
        return slotCall && madeByQtsHandOver(report, locations) ? Maker::QtOwn : Maker::ThisProgram;
    }
    const bool nothingOfOursUnderWay = first + 1 < kTraceSize && trace[first + 1] == nullptr;
    if (nothingOfOursUnderWay || libraryThread(report, threads, tid))
        return Maker::QtOwn;
    if (!startsWith(file, kQtCore) || !symbolOf(trace[first], "%f", symbol))
        return Maker::QtInternal;
    if (isHandOver(symbol))
        return Maker::QtOwn;
    return first > 0 && isAllocator(trace[0]) ? Maker::QtMemory : Maker::QtForUs;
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
    bool qtOwn = false;
    bool internal = false;
    bool forUs = false;
    for (int mop = 0; mop < mops; ++mop) {
        switch (makerOf(report, threads, locations, mop)) {
        case Maker::ThisProgram:
            return false;
        case Maker::QtOwn:
            qtOwn = true;
            break;
        case Maker::QtInternal:
            internal = true;
            break;
        case Maker::QtForUs:
            forUs = true;
            break;
        case Maker::QtMemory:
        case Maker::Lost:
            break;
        }
    }
    return qtOwn || (internal && !forUs);
}

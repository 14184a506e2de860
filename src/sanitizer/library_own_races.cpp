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
// So the report is judged here, where the sanitizer asks the program before it prints one, by
// who made its accesses and whose memory it is on:
// - A race in which one access is this program's code (the first frame of its stack outside the
//   sanitizer's own runtime lies outside the libraries below) is reported.
// - Where both accesses were made inside the libraries, they may still be this program's: Qt Core
//   makes every access to a QByteArray or QString of ours, fills a buffer of ours in QFile::read
//   and copies it in QByteArray(ptr, n), all on the threads of ours that call it. So the race is
//   left out only when its memory is not ours (ownerOfMemory): a heap block a library allocated
//   for itself, a library's global or file descriptor, the stack of a thread Qt starts for itself.
//   Where the sanitizer no longer knows the memory (a block freed since), it is left out only when
//   one access was made on such a thread of Qt's (kLibraryThreads), which runs none of our code.
// - Where the sanitizer has lost one access's stack, see kLibraryThreads and the lost case in
//   __tsan::OnReport below.
//
// Whose heap block it is must be read with care. The sanitizer records no frame of a library
// that is not built with it but the one that called malloc: a block Qt Core's arrays allocate
// (QByteArray, QString, QVector) has the allocation stack "malloc <- QArrayData::allocate <- the
// function of ours that called the one that called Qt", whether the array is one of ours or one
// that Qt keeps for itself and grew in a call of ours (its list of posted events grows as a thread
// of ours posts an event). Frames of ours in that stack thus say nothing about whose array it is.
// The block is taken to be the library's by the frame that called the allocator (Qt Core's), and
// to be ours where a global of this program holds it (an array's data pointer is the block's
// start): a global QByteArray or QString that two threads of ours append to is reported. A block
// Qt allocated for an array held elsewhere by our code (a member, a local) still reads as Qt's: a
// race on it with both accesses inside Qt Core is left out while the block lives, and reported
// once it has moved (a growing array reallocates), where the sanitizer no longer knows it.
//
// Each library below, with the reports it answers (seen in the programs that use Qt on an X
// server):
// - Qt Core: its list of posted events, which every thread that posts to the GUI thread inserts
//   into and the GUI thread takes from, under the list's QMutex (memmove against memmove, or
//   against malloc where a thread of ours grew it); an event posted to the D-Bus thread, made on
//   the GUI thread and deleted there (operator new against operator delete in
//   QCoreApplicationPrivate::sendPostedEvents); the D-Bus thread's entries in Qt's type registry
//   against the GUI thread's lookups (malloc from QArrayData::allocate, memcpy from
//   QByteArray::append against memcmp), and their removal as the program ends
//   (QMetaType::unregisterConverterFunction against malloc from QHashData::allocateNode); the
//   D-Bus thread's objects deleted on the GUI thread after that thread has finished (operator
//   delete from QObjectPrivate::~QObjectPrivate against QObject::moveToThread); the file dialog's
//   gatherer thread's QWaitCondition, woken and destroyed by the GUI thread
//   (pthread_mutex_lock, pthread_mutex_destroy and pthread_cond_destroy against
//   pthread_cond_wait).
// - glib: the main context that Qt's X event reader thread and the GUI thread share (g_realloc
//   against g_memdup2, and the context's wake-up eventfd made on one thread and written from the
//   other).

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <link.h>

namespace {

constexpr const char* kQtCore = "libQt5Core.so";
constexpr const char* kLibraries[] = {kQtCore, "libglib-2.0.so"};

// The threads Qt starts for itself, which run none of this program's code: its D-Bus connection,
// its X event reader and the file dialog's gatherer. Where the sanitizer has lost the stack of
// one access (an old one: "failed to restore the stack"), or no longer knows the memory, the race
// is left out only when the other access is a listed library's on one of these threads: an event
// posted to the D-Bus thread and deleted there by QCoreApplicationPrivate::sendPostedEvents,
// against its making on the GUI thread, whose stack is gone by then, or which is freed by then.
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

// The writable data of this program's executable (its globals: .data and .bss), where every
// library of ours is linked in; found as the program starts, before any thread of ours runs.
struct DataRange {
    std::uintptr_t begin;
    std::uintptr_t end;
};
DataRange ourData[8];
int ourDataCount = 0;

__attribute__((constructor, no_sanitize("thread"))) void findOurData()
{
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            for (int i = 0; i < info->dlpi_phnum && ourDataCount < 8; ++i) {
                const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                if (segment.p_type == PT_LOAD && (segment.p_flags & PF_W) != 0)
                    ourData[ourDataCount++] = {info->dlpi_addr + segment.p_vaddr,
                                               info->dlpi_addr + segment.p_vaddr + segment.p_memsz};
            }
            return 1; // the first module is the executable
        },
        nullptr);
}

// Whether a global of this program holds the address (an array's data pointer holds its block's
// start).
__attribute__((no_sanitize("thread"))) bool heldByOurGlobal(std::uintptr_t address)
{
    for (int i = 0; i < ourDataCount; ++i) {
        const std::uintptr_t first = (ourData[i].begin + sizeof(std::uintptr_t) - 1) & ~(sizeof(std::uintptr_t) - 1);
        for (std::uintptr_t word = first; word + sizeof(std::uintptr_t) <= ourData[i].end;
             word += sizeof(std::uintptr_t)) {
            if (*reinterpret_cast<const std::uintptr_t*>(word) == address)
                return true;
        }
    }
    return false;
}

// Whose memory a race is on, as far as the report's location tells.
enum class Owner { ThisProgram, Library, Unknown };

// The owner of the report's memory. A heap block belongs to the module of the first frame of its
// allocation stack outside the sanitizer's runtime, the frame that called malloc or operator new,
// but to this program where one of its globals holds the block; a file descriptor belongs to the
// module that made it, a global to the module that holds it, a thread's stack and thread-local
// storage to the thread (a thread Qt starts for itself is the library's). Unknown where the
// sanitizer names no location: a block freed since (its free is one of the accesses, or a realloc
// moved it), or memory it cannot place. `qtCoreBlock` says whether the memory is a heap block
// that Qt Core allocated and no global of ours holds.
__attribute__((no_sanitize("thread"))) Owner ownerOfMemory(void* report, int locations, int threads,
                                                            bool& qtCoreBlock)
{
    qtCoreBlock = false;
    if (locations != 1)
        return Owner::Unknown;
    const char* type = nullptr;
    void* addr = nullptr;
    unsigned long start = 0;
    unsigned long size = 0;
    int tid = 0;
    int fd = 0;
    int suppressable = 0;
    void* trace[16] = {};
    if (__tsan_get_report_loc(report, 0, &type, &addr, &start, &size, &tid, &fd, &suppressable, trace, 16) == 0 ||
        type == nullptr)
        return Owner::Unknown;
    const bool heap = std::strcmp(type, "heap") == 0;
    char path[4096];
    const char* file = nullptr;
    if (heap || std::strcmp(type, "fd") == 0) {
        file = firstModuleOutsideRuntime(trace, path);
    } else if (std::strcmp(type, "global") == 0) {
        if (!moduleOf(reinterpret_cast<void*>(start), path, file))
            file = nullptr;
    } else if (std::strcmp(type, "stack") == 0 || std::strcmp(type, "tls") == 0) {
        return libraryThread(report, threads, tid) ? Owner::Library : Owner::ThisProgram;
    } else {
        return Owner::Unknown;
    }
    if (file == nullptr)
        return Owner::Unknown;
    if (!inListedLibrary(file) || (heap && heldByOurGlobal(start)))
        return Owner::ThisProgram;
    qtCoreBlock = heap && isLibrary(file, kQtCore);
    return Owner::Library;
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
    bool qtCoreBlock = false;
    const Owner owner = ownerOfMemory(report, locations, threads, qtCoreBlock);
    // One stack lost (see kLibraryThreads): on a thread of Qt's own, or where the other access is
    // Qt Core's on a block Qt Core allocated. Qt Core's list of posted events is such a block: a
    // thread that posts to the GUI thread (a camera's frame thread asking for a repaint) grows it,
    // and the GUI thread moves its entries under a QMutex the sanitizer does not see; once that
    // thread has made enough accesses since, the sanitizer no longer holds the stack of its write
    // there. This also leaves out a write of this program's own into an array Qt allocated (a
    // QByteArray's data) whose stack is lost; with its stack kept, such a write is reported, and a
    // block that this program allocated always is.
    if (lost)
        return onItsOwnThread || (qtCore && qtCoreBlock);
    // Both stacks kept, both accesses the libraries'.
    return owner == Owner::Library || (owner == Owner::Unknown && onItsOwnThread);
}

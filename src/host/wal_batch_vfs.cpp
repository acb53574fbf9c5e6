/*
 * Wraps SQLite's default VFS so that appends to the write-ahead log are gathered in memory and
 * reach the system in a few large writes. logWrite collects the pieces and flush sends them, at
 * the latest when a commit frame is complete. Calls that depend on the file's contents or length
 * flush first, while locking and shared-memory calls pass straight through. Files other than the
 * log are opened by the real VFS and bypass the gathering. vfsName() must run before a connection
 * can ask for this VFS.
 */
#include "host/wal_batch_vfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace kovira::walbatch {
namespace {

// Sizes fixed by SQLite's log format: one 32-byte header at the start of the file, then a 24-byte
// header before each page.
constexpr int kFrameHeader = 24;
constexpr int kLogHeader = 32;
// A very large transaction (an import) is handed over in pieces of this size.
constexpr size_t kMaxGathered = 4 * 1024 * 1024;
// One byte under 128 KiB: 300000 held bytes go out as 131071, 131071 and 37858.
constexpr size_t kMaxWrite = 0x1ffff;

// Statistics alone; no other data is ordered by them, so relaxed increments are enough.
std::atomic<unsigned long long> g_systemWrites{0};
std::atomic<unsigned long long> g_gatheredWrites{0};

sqlite3_vfs g_vfs;
// Set once in vfsName(), before registration, so the callbacks below can use it without a check.
sqlite3_vfs* g_real = nullptr;

// The log file as this layer sees it; SQLite's own file object follows it in memory.
struct LogFile
{
    // Must stay the first member: SQLite holds a pointer to it, and logOf casts that pointer back
    // to the whole struct.
    sqlite3_file base;
    sqlite3_file* real;
    // A pointer because SQLite supplies raw memory and runs no constructors; batchOpen creates the
    // vector and logClose deletes it. The bytes are one unbroken run of the file.
    std::vector<char>* pending; // bytes not yet written, starting at pendingAt
    sqlite3_int64 pendingAt;
    bool commitBodyNext; // the last piece was a commit frame's header
};

int flush(LogFile* f)
{
    if (f->pending->empty())
        return SQLITE_OK;
    // SQLite's Unix layer takes at most 128 KiB per write.
    int rc = SQLITE_OK;
    for (size_t done = 0; done < f->pending->size() && rc == SQLITE_OK; done += kMaxWrite) {
        const int n = int(std::min(kMaxWrite, f->pending->size() - done));
        rc = f->real->pMethods->xWrite(f->real, f->pending->data() + done, n, f->pendingAt + sqlite3_int64(done));
        g_systemWrites.fetch_add(1, std::memory_order_relaxed);
    }
    // Emptied on failure too: the error goes to the call that caused the flush, and a later flush
    // does not retry these bytes. The capacity is kept for the next transaction.
    f->pending->clear();
    f->commitBodyNext = false;
    return rc;
}

LogFile* logOf(sqlite3_file* p)
{
    return reinterpret_cast<LogFile*>(p);
}

int logClose(sqlite3_file* p)
{
    LogFile* f = logOf(p);
    const int rc = flush(f);
    // The real file is closed even when the flush failed, so its handle is not leaked; the flush
    // error is the one reported.
    const int closed = f->real->pMethods ? f->real->pMethods->xClose(f->real) : SQLITE_OK;
    delete f->pending;
    f->pending = nullptr;
    return rc != SQLITE_OK ? rc : closed;
}

int logRead(sqlite3_file* p, void* buf, int amount, sqlite3_int64 offset)
{
    LogFile* f = logOf(p);
    if (const int rc = flush(f); rc != SQLITE_OK)
        return rc;
    return f->real->pMethods->xRead(f->real, buf, amount, offset);
}

int logWrite(sqlite3_file* p, const void* buf, int amount, sqlite3_int64 offset)
{
    LogFile* f = logOf(p);
    // Only appends are gathered; a frame rewritten in place (or anything else) first sends what
    // is held, so the order of writes to any byte stays SQLite's own.
    if (!f->pending->empty() && offset != f->pendingAt + sqlite3_int64(f->pending->size())) {
        if (const int rc = flush(f); rc != SQLITE_OK)
            return rc;
    }
    if (f->pending->empty())
        f->pendingAt = offset;
    const char* bytes = static_cast<const char*>(buf);
    f->pending->insert(f->pending->end(), bytes, bytes + amount);
    g_gatheredWrites.fetch_add(1, std::memory_order_relaxed);

    // A frame header's second word is the database size after the commit, zero inside one.
    if (f->commitBodyNext)
        return flush(f);
    // With 4096-byte pages a frame arrives as 24 bytes at offset 32, then the page at 56. Testing
    // the four bytes for nonzero needs no byte-order decoding: 0,0,0,12 marks a commit, 0,0,0,0
    // does not. The flush waits for the page that follows, so header and page leave together.
    if (amount == kFrameHeader && offset >= kLogHeader) {
        const auto* u = reinterpret_cast<const unsigned char*>(bytes);
        f->commitBodyNext = (u[4] | u[5] | u[6] | u[7]) != 0;
    }
    // A held commit header postpones this limit by one piece, since its page triggers the flush
    // anyway.
    if (f->pending->size() >= kMaxGathered && !f->commitBodyNext)
        return flush(f);
    return SQLITE_OK;
}

int logTruncate(sqlite3_file* p, sqlite3_int64 size)
{
    LogFile* f = logOf(p);
    // Held bytes go first; written after the cut, they could extend the file again.
    if (const int rc = flush(f); rc != SQLITE_OK)
        return rc;
    return f->real->pMethods->xTruncate(f->real, size);
}

int logSync(sqlite3_file* p, int flags)
{
    LogFile* f = logOf(p);
    // A sync covers what the real file has received, so held bytes must get there beforehand.
    if (const int rc = flush(f); rc != SQLITE_OK)
        return rc;
    return f->real->pMethods->xSync(f->real, flags);
}

int logFileSize(sqlite3_file* p, sqlite3_int64* size)
{
    LogFile* f = logOf(p);
    // Without this the reported size would leave out the held bytes.
    if (const int rc = flush(f); rc != SQLITE_OK)
        return rc;
    return f->real->pMethods->xFileSize(f->real, size);
}

int logLock(sqlite3_file* p, int level)
{
    return logOf(p)->real->pMethods->xLock(logOf(p)->real, level);
}

int logUnlock(sqlite3_file* p, int level)
{
    return logOf(p)->real->pMethods->xUnlock(logOf(p)->real, level);
}

int logCheckReservedLock(sqlite3_file* p, int* out)
{
    return logOf(p)->real->pMethods->xCheckReservedLock(logOf(p)->real, out);
}

int logFileControl(sqlite3_file* p, int op, void* arg)
{
    LogFile* f = logOf(p);
    if (const int rc = flush(f); rc != SQLITE_OK)
        return rc;
    return f->real->pMethods->xFileControl(f->real, op, arg);
}

int logSectorSize(sqlite3_file* p)
{
    return logOf(p)->real->pMethods->xSectorSize(logOf(p)->real);
}

int logDeviceCharacteristics(sqlite3_file* p)
{
    return logOf(p)->real->pMethods->xDeviceCharacteristics(logOf(p)->real);
}

int logShmMap(sqlite3_file* p, int page, int size, int extend, void volatile** out)
{
    return logOf(p)->real->pMethods->xShmMap(logOf(p)->real, page, size, extend, out);
}

// Needs no flush: logWrite has already sent a commit's frames by the time SQLite publishes them to
// other connections through the shared index.
int logShmLock(sqlite3_file* p, int offset, int n, int flags)
{
    return logOf(p)->real->pMethods->xShmLock(logOf(p)->real, offset, n, flags);
}

void logShmBarrier(sqlite3_file* p)
{
    logOf(p)->real->pMethods->xShmBarrier(logOf(p)->real);
}

int logShmUnmap(sqlite3_file* p, int deleteFlag)
{
    return logOf(p)->real->pMethods->xShmUnmap(logOf(p)->real, deleteFlag);
}

int logFetch(sqlite3_file* p, sqlite3_int64 offset, int amount, void** out)
{
    // Never map the log: reads go through logRead, which sends what is held first.
    (void)p, (void)offset, (void)amount;
    *out = nullptr;
    // Success with a null page makes SQLite fall back to xRead.
    return SQLITE_OK;
}

int logUnfetch(sqlite3_file* p, sqlite3_int64 offset, void* page)
{
    (void)p, (void)offset, (void)page;
    return SQLITE_OK;
}

// Filled by position, so the order must match sqlite3_io_methods. Version 3 is the one that
// includes the fetch pair.
const sqlite3_io_methods kLogMethods = {
    3,
    logClose,
    logRead,
    logWrite,
    logTruncate,
    logSync,
    logFileSize,
    logLock,
    logUnlock,
    logCheckReservedLock,
    logFileControl,
    logSectorSize,
    logDeviceCharacteristics,
    logShmMap,
    logShmLock,
    logShmBarrier,
    logShmUnmap,
    logFetch,
    logUnfetch,
};

int batchOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
{
    // Every file but the log is SQLite's own object, in place.
    if (!(flags & SQLITE_OPEN_WAL))
        return g_real->xOpen(g_real, name, file, flags, outFlags);
    auto* f = reinterpret_cast<LogFile*>(file);
    std::memset(f, 0, sizeof(LogFile));
    // The real file object sits directly behind this struct, in the extra room that szOsFile asks
    // for.
    f->real = reinterpret_cast<sqlite3_file*>(f + 1);
    const int rc = g_real->xOpen(g_real, name, f->real, flags, outFlags);
    if (rc != SQLITE_OK) {
        // SQLite calls xClose only when pMethods is set; the real object may need closing.
        if (f->real->pMethods)
            f->real->pMethods->xClose(f->real);
        return rc;
    }
    f->pending = new std::vector<char>();
    f->pending->reserve(256 * 1024);
    // Set last: while it is null SQLite will not call xClose, which is why the failure path above
    // closes the real file itself.
    f->base.pMethods = &kLogMethods;
    return SQLITE_OK;
}

int batchDelete(sqlite3_vfs*, const char* name, int syncDir)
{
    return g_real->xDelete(g_real, name, syncDir);
}
int batchAccess(sqlite3_vfs*, const char* name, int flags, int* out)
{
    return g_real->xAccess(g_real, name, flags, out);
}
int batchFullPathname(sqlite3_vfs*, const char* name, int n, char* out)
{
    return g_real->xFullPathname(g_real, name, n, out);
}
void* batchDlOpen(sqlite3_vfs*, const char* name)
{
    return g_real->xDlOpen(g_real, name);
}
void batchDlError(sqlite3_vfs*, int n, char* out)
{
    g_real->xDlError(g_real, n, out);
}
void (*batchDlSym(sqlite3_vfs*, void* h, const char* sym))(void)
{
    return g_real->xDlSym(g_real, h, sym);
}
void batchDlClose(sqlite3_vfs*, void* h)
{
    g_real->xDlClose(g_real, h);
}
int batchRandomness(sqlite3_vfs*, int n, char* out)
{
    return g_real->xRandomness(g_real, n, out);
}
int batchSleep(sqlite3_vfs*, int us)
{
    return g_real->xSleep(g_real, us);
}
int batchCurrentTime(sqlite3_vfs*, double* out)
{
    return g_real->xCurrentTime(g_real, out);
}
int batchGetLastError(sqlite3_vfs*, int n, char* out)
{
    // The real VFS may leave this callback out; 0 then stands for no error code.
    return g_real->xGetLastError ? g_real->xGetLastError(g_real, n, out) : 0;
}
int batchCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out)
{
    return g_real->xCurrentTimeInt64(g_real, out);
}

} // namespace

const char* vfsName()
{
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_initialize();
        g_real = sqlite3_vfs_find(nullptr);
        g_vfs = {};
        // Version 2 adds xCurrentTimeInt64; the system-call hooks of version 3 are not offered and
        // stay null.
        g_vfs.iVersion = 2;
        // Room for both objects. Files other than the log use the front of it for SQLite's own
        // object.
        g_vfs.szOsFile = int(sizeof(LogFile)) + g_real->szOsFile;
        g_vfs.mxPathname = g_real->mxPathname;
        g_vfs.zName = "kovira-log-batch";
        g_vfs.xOpen = batchOpen;
        g_vfs.xDelete = batchDelete;
        g_vfs.xAccess = batchAccess;
        g_vfs.xFullPathname = batchFullPathname;
        g_vfs.xDlOpen = batchDlOpen;
        g_vfs.xDlError = batchDlError;
        g_vfs.xDlSym = batchDlSym;
        g_vfs.xDlClose = batchDlClose;
        g_vfs.xRandomness = batchRandomness;
        g_vfs.xSleep = batchSleep;
        g_vfs.xCurrentTime = batchCurrentTime;
        g_vfs.xGetLastError = batchGetLastError;
        g_vfs.xCurrentTimeInt64 = batchCurrentTimeInt64;
        // The 0 keeps the default VFS as it is, so a connection gets this one by passing the name.
        // SQLite keeps the pointer, hence the static g_vfs.
        sqlite3_vfs_register(&g_vfs, 0);
    });
    return g_vfs.zName;
}

Counters counters()
{
    // Two separate loads: while writes are running, the pair may not belong to the same instant.
    return {g_systemWrites.load(), g_gatheredWrites.load()};
}

} // namespace kovira::walbatch

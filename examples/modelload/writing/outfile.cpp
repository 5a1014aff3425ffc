// The writers' output file: an unnamed file or a temporary one that replaces its target once every
// byte is written and flushed, and the thread that writes it while the next buffer is formatted;
// vyrSaveFile hands that file to any writer.
#include "outfile.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vyr {

// Tests set this to take the way of a file system that refuses unnamed files (O_TMPFILE).
bool writeWithoutUnnamedFiles = false;

namespace {

// Large enough that each write costs little next to the formatting, small enough to stay in cache.
constexpr size_t kBufferSize = 256 * 1024;
// Bytes after which the system is asked to start writing a replacement to disk.
constexpr uint64_t kWritebackStretch = 8 * 1024 * 1024;

// Where a link whose file does not exist yet points, so that the file is made there and the link
// stays a link; the link itself when it cannot be read.
std::string danglingTarget(const std::string& link)
{
    std::string pointed(PATH_MAX, '\0');
    ssize_t length = readlink(link.c_str(), &pointed[0], pointed.size());
    if (length <= 0 || static_cast<size_t>(length) >= pointed.size())
        return link;
    pointed.resize(static_cast<size_t>(length));
    return pointed[0] == '/' ? pointed : directoryOf(link.c_str()) + pointed;
}

} // namespace

bool OutputFile::open(Error* error)
{
    buffer_.reset(new char[kBufferSize]);
    at_ = buffer_.get();
    end_ = at_ + kBufferSize;
    struct stat status;
    if (lstat(target_.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        char* resolved = realpath(target_.c_str(), nullptr);
        if (!resolved && errno == ENOMEM)
            throw std::bad_alloc();
        if (resolved) {
            std::unique_ptr<char, decltype(&std::free)> owned(resolved, &std::free);
            target_ = resolved;
        } else {
            target_ = danglingTarget(target_);
        }
    }
    bool exists = stat(target_.c_str(), &status) == 0;
    // Renaming needs only the directory's permission: without this, a file the caller may not write
    // would be replaced all the same.
    if (exists && access(target_.c_str(), W_OK) != 0) {
        fail(error, stderr, openFailure_, path_.c_str());
        return false;
    }
    replaces_ = exists;
    bool opened;
    if (exists && !S_ISREG(status.st_mode)) {
        kind_ = IN_PLACE;
        // Without waiting: a FIFO that nobody reads would block the open for ever; it fails now.
        fd_ = ::open(target_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
        opened = fd_ >= 0 && fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK) == 0;
    } else {
        // A short name of its own, so that a target name near the system's limit still fits.
        std::string directory = directoryOf(target_.c_str());
        prefix_ = directory + ".vyr" + std::to_string(getpid()) + "-";
        temporary_.reserve(prefix_.size() + 16);
        const struct stat* replaced = exists ? &status : nullptr;
        opened = openUnnamed(directory, replaced) || (kind_ == NAMED && openNamed(replaced));
    }
    if (opened)
        return true;
    fail(error, stderr, openFailure_, path_.c_str());
    return false;
}

// A new file gets the permissions that a plain open would give it, a replacement those of the file
// it replaces. False, with kind_ NAMED, when the file system refuses unnamed files, or when the file
// could not be named later: it is linked in through /proc, which needs no privilege (through the
// descriptor alone linkat needs the privilege to read any file), and some systems have no /proc.
bool OutputFile::openUnnamed(const std::string& directory, const struct stat* replaced)
{
    kind_ = UNNAMED;
    fd_ = writeWithoutUnnamedFiles ? (errno = EOPNOTSUPP, -1)
                                        : ::open(directory.empty() ? "." : directory.c_str(),
                                                 O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        // EISDIR: a kernel without O_TMPFILE; EOPNOTSUPP: a file system without it.
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
            kind_ = NAMED;
        return false;
    }
    std::snprintf(procPath_, sizeof procPath_, "/proc/self/fd/%d", fd_);
    if (access(procPath_, F_OK) != 0) {
        closeFile();
        kind_ = NAMED;
        return false;
    }
    if (replaced)
        fchmod(fd_, replaced->st_mode & 07777);
    return true;
}

// The named way: O_EXCL so that a name some other program holds is never written into.
bool OutputFile::openNamed(const struct stat* replaced)
{
    for (unsigned attempt = 0; attempt < 100; attempt++) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%u.tmp", attempt);
        temporary_.assign(prefix_).append(suffix);
        fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            if (replaced)
                fchmod(fd_, replaced->st_mode & 07777);
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    temporary_.clear();
    return false;
}

// Writes length bytes at from, and starts the writeback of what a replacement has written so far.
// Called by the writer thread while one runs, else by the formatting thread.
void OutputFile::writeOut(const char* from, size_t length)
{
    const char* end = from + length;
    while (writeErrno_ == 0 && from < end) {
        ssize_t written = ::write(fd_, from, static_cast<size_t>(end - from));
        if (written > 0)
            from += written;
        else if (written < 0 && errno != EINTR)
            writeErrno_ = errno;
        else if (written == 0)
            writeErrno_ = EIO;
    }
    // A replacement is made durable before it is named: starting the writeback of each stretch as
    // it is written lets the disk work while the rest is formatted, so that fsync has less left.
    written_ += length;
    if (writeErrno_ == 0 && kind_ != IN_PLACE && written_ - synced_ >= kWritebackStretch) {
        sync_file_range(fd_, static_cast<off_t>(synced_), static_cast<off_t>(written_ - synced_),
                        SYNC_FILE_RANGE_WRITE);
        synced_ = written_;
    }
}

void OutputFile::startWriter()
{
    triedWriter_ = true;
    spare_.reset(new (std::nothrow) char[kBufferSize]);
    if (!spare_)
        return;
    // The caller's signals stay with the caller's threads; the writer takes only those that writing
    // itself raises (a file too large, a closed pipe: they end the process as on the caller's thread) and
    // the faults.
    sigset_t blocked, saved;
    sigfillset(&blocked);
    for (int own : {SIGXFSZ, SIGPIPE, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS})
        sigdelset(&blocked, own);
    pthread_sigmask(SIG_BLOCK, &blocked, &saved);
    try {
        writer_ = std::thread(&OutputFile::writerLoop, this);
    } catch (const std::exception&) {
        // No thread to be had (std::system_error), or no memory for its state: written here.
        spare_.reset();
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

void OutputFile::writerLoop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        handed_.wait(lock, [this] { return pending_ || stopping_; });
        if (!pending_)
            return;
        lock.unlock();
        writeOut(pending_, pendingLength_);
        lock.lock();
        pending_ = nullptr;
        done_.notify_one();
    }
}

// After this the writer is idle, and writeErrno_ and written_ may be read.
void OutputFile::waitForWriter()
{
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return !pending_; });
}

void OutputFile::stopWriter()
{
    if (!writer_.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    handed_.notify_one();
    writer_.join();
}

// After an error the rest is formatted into the buffer and thrown away: finish() reports the error,
// once the whole text has been made.
void OutputFile::flush()
{
    if (!triedWriter_)
        startWriter();
    size_t length = static_cast<size_t>(at_ - buffer_.get());
    if (!writer_.joinable()) {
        writeOut(buffer_.get(), length);
        at_ = buffer_.get();
        return;
    }
    waitForWriter();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_ = buffer_.get();
        pendingLength_ = length;
    }
    handed_.notify_one();
    buffer_.swap(spare_);
    at_ = buffer_.get();
    end_ = at_ + kBufferSize;
}

void OutputFile::put(const char* text, size_t length)
{
    while (length > 0) {
        if (at_ == end_)
            flush();
        size_t part = std::min(length, static_cast<size_t>(end_ - at_));
        std::memcpy(at_, text, part);
        at_ += part;
        text += part;
        length -= part;
    }
}

bool OutputFile::failWrite(Error* error, int code)
{
    fail(error, stderr, "%s() failed: can't write file \"%s\": %s.\n", function_, path_.c_str(),
              std::strerror(code));
    discard();
    return false;
}

bool OutputFile::closeFile()
{
    int closed = ::close(fd_);
    fd_ = -1;
    return closed == 0;
}

// A write error anywhere, also one the system reports only now, fails here.
bool OutputFile::finish(Error* error)
{
    if (writer_.joinable()) {
        waitForWriter();
        stopWriter();
    }
    triedWriter_ = true; // the rest is written here
    flush();
    if (writeErrno_ == 0 && kind_ != IN_PLACE && fsync(fd_) != 0)
        writeErrno_ = errno;
    if (kind_ != UNNAMED && !closeFile() && writeErrno_ == 0)
        writeErrno_ = errno;
    return writeErrno_ == 0 || failWrite(error, writeErrno_);
}

// Links the unnamed file in as name, through /proc (see openUnnamed).
int OutputFile::linkAs(const char* name)
{
    return linkat(AT_FDCWD, procPath_, AT_FDCWD, name, AT_SYMLINK_FOLLOW);
}

bool OutputFile::commit(Error* error)
{
    if (kind_ == IN_PLACE)
        return true;
    if (kind_ == UNNAMED) {
        // No file of that name: the file appears whole under it, or not at all.
        if (!replaces_ && linkAs(target_.c_str()) == 0) {
            if (closeFile())
                return true;
            int code = errno;
            unlink(target_.c_str());
            return failWrite(error, code);
        }
        for (unsigned attempt = 0; attempt < 100 && temporary_.empty(); attempt++) {
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, "%u.tmp", attempt);
            temporary_.assign(prefix_).append(suffix); // within the room reserved: no allocation
            if (linkAs(temporary_.c_str()) == 0)
                break;
            int code = errno;
            temporary_.clear();
            if (code != EEXIST)
                return failWrite(error, code);
        }
        if (temporary_.empty())
            return failWrite(error, EEXIST);
        if (!closeFile())
            return failWrite(error, errno);
    }
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0)
        return failWrite(error, errno);
    temporary_.clear();
    return true;
}

void OutputFile::discard()
{
    stopWriter();
    if (fd_ >= 0)
        closeFile();
    if (!temporary_.empty())
        unlink(temporary_.c_str());
    temporary_.clear();
}

} // namespace vyr

// ---- vyrSaveFile: the output file for any writer ----

namespace {

void putIntoOutput(void* sink, const void* bytes, size_t size)
{
    static_cast<vyr::OutputFile*>(sink)->put(static_cast<const char*>(bytes), size);
}

// The open failure of a caller's function, as a format whose one argument is the path: a '%' in the
// name is doubled so that it prints as itself.
std::string openFailureOf(const char* function)
{
    std::string format;
    for (const char* c = function; *c; c++)
        format.append(*c == '%' ? "%%" : std::string(1, *c));
    return format + "() failed: can't open file \"%s\" to write.\n";
}

bool saveFile(const char* path, const char* function, VyrProduceFile produce, void* user, vyr::Error* error)
{
    const std::string openFailure = openFailureOf(function);
    vyr::OutputFile out(function, openFailure.c_str(), path);
    if (!out.open(error))
        return false;
    produce(putIntoOutput, &out, user);
    return out.finish(error) && out.commit(error);
}

} // namespace

bool vyrSaveFile(const char* path, const char* function, VyrProduceFile produce, void* user, char** error)
{
    VYR_ASSERT(path);
    VYR_ASSERT(produce);
    VYR_ASSERT(error);
    const char* name = function ? function : "vyrSaveFile";
    vyr::Error failure{};
    try {
        saveFile(path, name, produce, user, &failure);
    } catch (const std::bad_alloc&) {
        vyr::failOutOfMemory(&failure, name, "writing", path);
    }
    *error = vyr::errorForCaller(failure);
    return !failure.failed;
}

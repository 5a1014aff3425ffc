// Writing a model as OBJ text with its MTL file beside it.
#include "base.h"
#include "modes.h"
#include "mtl.h"
#include "scan.h"
#include "writeobj.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vyr {
// Tests set this to take the way of a file system that refuses unnamed files (O_TMPFILE).
bool writeWithoutUnnamedFiles = false;
} // namespace vyr

namespace {

const char* const objOpenFailure = "vyrWriteOBJ() failed: can't open file \"%s\" to write.\n";
const char* const mtlOpenFailure = "vyrWriteMTL() failed: can't open file \"%s\".\n";

const char headerTail[] = "#  \n"
                          "#  VYR library\n"
                          "#  vyr\n"
                          "#  See README.md of the vyr library\n"
                          "#  MIT License\n"
                          "#  \n";

// ---- Numbers, exactly as printf's "%u" and "%f" write them in the C locale, without the locale ----

// The longest "%f" of a double: sign, the 309 digits of DBL_MAX, point and six decimals.
constexpr size_t kLongestNumber = 317;
// Room that any one line of numbers formatted in one piece fits into: a keyword and three floats of
// at most 47 bytes each (FLT_MAX has 39 digits), a face, or a keyword and one double.
constexpr size_t kLineRoom = 512;

const char kDigitPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                           "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                           "8081828384858687888990919293949596979899";

// Digits of n, written in place.
inline char* putUnsigned(char* at, uint32_t n)
{
    char* end = at + (n < 10 ? 1 : n < 100 ? 2 : n < 1000 ? 3 : n < 10000 ? 4 : n < 100000 ? 5
                      : n < 1000000 ? 6 : n < 10000000 ? 7 : n < 100000000 ? 8 : n < 1000000000 ? 9 : 10);
    char* digits = end;
    while (n >= 100) {
        digits -= 2;
        std::memcpy(digits, kDigitPairs + 2 * (n % 100), 2);
        n /= 100;
    }
    if (n >= 10)
        std::memcpy(digits - 2, kDigitPairs + 2 * n, 2);
    else
        digits[-1] = static_cast<char>('0' + n);
    return end;
}

#if defined(__cpp_lib_to_chars)
char* putSixDecimals(char* at, double value)
{
    return std::to_chars(at, at + kLongestNumber, value, std::chars_format::fixed, 6).ptr;
}

// The number of significant digits of the shortest text that reads back as value.
int shortestPrecision(float value)
{
    char digits[64];
    char* end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::scientific).ptr;
    int precision = 0;
    for (const char* at = digits; at < end && *at != 'e'; at++)
        precision += vyr::isDigit(*at);
    return precision;
}

char* putGeneral(char* at, char* end, float value, int precision)
{
    return std::to_chars(at, end, value, std::chars_format::general, precision).ptr;
}
#else
// A standard library without the floating-point std::to_chars (WebAssembly's) writes the same bytes
// through printf, whose only locale there is the C locale, and which rounds as std::to_chars does.
char* putSixDecimals(char* at, double value)
{
    char digits[kLongestNumber + 1];
    int length = std::snprintf(digits, sizeof digits, "%.6f", value);
    std::memcpy(at, digits, static_cast<size_t>(length));
    return at + length;
}

// As std::to_chars finds it: a precision reads back when its correctly rounded digits do, or, next
// to a power of two, where the gap below is half the gap above, a neighbour of them in the last digit.
int shortestPrecision(float value)
{
    const float magnitude = std::fabs(value);
    for (int precision = 1; precision < 9; precision++) {
        char text[32];
        std::snprintf(text, sizeof text, "%.*e", precision - 1, static_cast<double>(magnitude));
        long long digits = 0;
        const char* at = text;
        for (; *at != 'e'; at++)
            if (vyr::isDigit(*at))
                digits = digits * 10 + (*at - '0');
        const int exponent = std::atoi(at + 1) - (precision - 1);
        for (long long candidate = digits - 1; candidate <= digits + 1; candidate++) {
            std::snprintf(text, sizeof text, "%llde%d", candidate, exponent);
            if (std::strtof(text, nullptr) == magnitude)
                return precision;
        }
    }
    return 9;
}

char* putGeneral(char* at, char* end, float value, int precision)
{
    int length = std::snprintf(at, static_cast<size_t>(end - at), "%.*g", precision, static_cast<double>(value));
    return at + length;
}
#endif

// "%f" of any double: the sign of NaN and infinity as glibc writes it ("-nan", "-inf"), every other
// value correctly rounded to six decimals by std::to_chars, as glibc rounds it.
char* putFixed(char* at, double value)
{
    if (std::isnan(value) || std::isinf(value)) {
        if (std::signbit(value))
            *at++ = '-';
        std::memcpy(at, std::isnan(value) ? "nan" : "inf", 3);
        return at + 3;
    }
    return putSixDecimals(at, value);
}

// "%f" of a float, fast: a float times 10^6 is exact in a double (24 + 20 significant bits), so
// rounding that product to an integer rounds the float to six decimals exactly as printf does, ties
// to even, in the current rounding mode; adding and taking away 2^52 is that rounding, below 2^52.
// Larger magnitudes, NaN and infinity take the general way, and so does every float where
// arithmetic is carried out in more than double precision.
inline char* putFloat(char* at, float x)
{
#if FLT_EVAL_METHOD == 0 || FLT_EVAL_METHOD == 1
    const double value = x;
    if (std::fabs(value) < 4.0e9) {
        const double scaled = value * 1e6;
        const double rounded = scaled >= 0 ? (scaled + 0x1p52) - 0x1p52 : (scaled - 0x1p52) + 0x1p52;
        // printf writes the sign of the value, also of one that rounds to zero and of -0.
        if (std::signbit(value))
            *at++ = '-';
        const uint64_t n = static_cast<uint64_t>(std::fabs(rounded)); // below 4e15
        at = putUnsigned(at, static_cast<uint32_t>(n / 1000000));
        const uint32_t fraction = static_cast<uint32_t>(n % 1000000);
        at[0] = '.';
        std::memcpy(at + 1, kDigitPairs + 2 * (fraction / 10000), 2);
        std::memcpy(at + 3, kDigitPairs + 2 * (fraction / 100 % 100), 2);
        std::memcpy(at + 5, kDigitPairs + 2 * (fraction % 100), 2);
        return at + 7;
    }
#endif
    return putFixed(at, x);
}

// ---- Files ----

// Large enough that each write costs little next to the formatting, small enough to stay in cache.
constexpr size_t kBufferSize = 256 * 1024;
// Bytes after which the system is asked to start writing a replacement to disk.
constexpr uint64_t kWritebackStretch = 8 * 1024 * 1024;

// A file that replaces its target only once every byte is written and flushed. The text goes to an
// unnamed file in the target's directory (O_TMPFILE), which the system removes by itself however the
// process ends; commit() gives it the target's name, directly when there is no file of that name,
// else under a temporary name just before renaming it over the target. A file system that refuses
// unnamed files gets a named temporary file instead, as the only way left. A target that exists but
// is not a regular file (a device, a pipe) cannot be replaced and is written in place.
// The text is formatted into a buffer and written with write(), once it outgrows the buffer by a
// thread of its own: no stdio, no locale.
class OutputFile {
public:
    OutputFile(const char* function, const char* openFailure, const char* path)
        : function_(function), openFailure_(openFailure), path_(path), target_(path)
    {
    }
    ~OutputFile() { discard(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Everything that needs memory is allocated here: a std::bad_alloc leaves nothing behind.
    bool open(vyr::Error* error);
    // Where the next at most kLineRoom bytes go; advance() takes the end of what was put there.
    char* room()
    {
        if (static_cast<size_t>(end_ - at_) < kLineRoom)
            flush();
        return at_;
    }
    void advance(char* at) { at_ = at; }
    void put(const char* text, size_t length);
    void put(const char* text) { put(text, std::strlen(text)); }
    // Writes out the buffer, and for a replacement makes the bytes durable; the file stays open.
    bool finish(vyr::Error* error);
    // Gives the file its name; allocates nothing, so that no file is left half replaced.
    bool commit(vyr::Error* error);

private:
    enum Kind { IN_PLACE, UNNAMED, NAMED };
    void flush();
    bool openUnnamed(const std::string& directory, const struct stat* replaced);
    bool openNamed(const struct stat* replaced);
    int linkAs(const char* name);
    bool closeFile();
    bool failWrite(vyr::Error* error, int code);
    void discard();

    const char* function_;
    const char* openFailure_; // the message format, with the path as its one argument
    std::string path_;   // as the caller gave it, for messages
    std::string target_; // where the text ends up: a symbolic link is followed to its file
    Kind kind_ = IN_PLACE;
    bool replaces_ = false;  // the target existed when opened
    std::string prefix_;     // of temporary names: beside the target, short, with this process's id
    std::string temporary_;  // the temporary name in use; room for any attempt reserved by open()
    char procPath_[32] = {}; // the unnamed file as /proc shows it, for linking it in
    int fd_ = -1;
    int writeErrno_ = 0;
    std::unique_ptr<char[]> buffer_;
    char* at_ = nullptr;
    char* end_ = nullptr;
    uint64_t written_ = 0; // bytes handed to the system
    uint64_t synced_ = 0;  // of which writeback has been started

    // A text larger than the buffer is written by a thread of its own from a second buffer while the
    // next one is formatted; without the thread or the buffer, by the formatting thread itself.
    void writeOut(const char* from, size_t length);
    void startWriter();
    void writerLoop();
    void waitForWriter();
    void stopWriter();
    std::unique_ptr<char[]> spare_;
    std::thread writer_;
    std::mutex mutex_;
    std::condition_variable handed_;   // a buffer to write, or the end
    std::condition_variable done_;     // the buffer handed over is written
    const char* pending_ = nullptr;    // the buffer the writer is to write, null when idle
    size_t pendingLength_ = 0;
    bool stopping_ = false;
    bool triedWriter_ = false;
};

// Where a link whose file does not exist yet points, so that the file is made there and the link
// stays a link; the link itself when it cannot be read.
std::string danglingTarget(const std::string& link)
{
    std::string pointed(PATH_MAX, '\0');
    ssize_t length = readlink(link.c_str(), &pointed[0], pointed.size());
    if (length <= 0 || static_cast<size_t>(length) >= pointed.size())
        return link;
    pointed.resize(static_cast<size_t>(length));
    return pointed[0] == '/' ? pointed : vyr::directoryOf(link.c_str()) + pointed;
}

bool OutputFile::open(vyr::Error* error)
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
        vyr::fail(error, stderr, openFailure_, path_.c_str());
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
        std::string directory = vyr::directoryOf(target_.c_str());
        prefix_ = directory + ".vyr" + std::to_string(getpid()) + "-";
        temporary_.reserve(prefix_.size() + 16);
        const struct stat* replaced = exists ? &status : nullptr;
        opened = openUnnamed(directory, replaced) || (kind_ == NAMED && openNamed(replaced));
    }
    if (opened)
        return true;
    vyr::fail(error, stderr, openFailure_, path_.c_str());
    return false;
}

// A new file gets the permissions that a plain open would give it, a replacement those of the file
// it replaces. False, with kind_ NAMED, when the file system refuses unnamed files, or when the file
// could not be named later: it is linked in through /proc, which needs no privilege (through the
// descriptor alone linkat needs the privilege to read any file), and some systems have no /proc.
bool OutputFile::openUnnamed(const std::string& directory, const struct stat* replaced)
{
    kind_ = UNNAMED;
    fd_ = vyr::writeWithoutUnnamedFiles ? (errno = EOPNOTSUPP, -1)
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
    // itself raises (a file too large, a closed pipe: they end the process as they always did) and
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

// After an error the rest is formatted into the buffer and thrown away: the error is reported once
// the whole text has been made, as before.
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

bool OutputFile::failWrite(vyr::Error* error, int code)
{
    vyr::fail(error, stderr, "%s() failed: can't write file \"%s\": %s.\n", function_, path_.c_str(),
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
bool OutputFile::finish(vyr::Error* error)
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

bool OutputFile::commit(vyr::Error* error)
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

// ---- Material library names ----

bool isDotDot(const char* begin, const char* end)
{
    return end - begin == 2 && begin[0] == '.' && begin[1] == '.';
}

// A material library name comes from an outside file, and the material file must stay beside the OBJ
// file: an absolute name or one that climbs with ".." keeps only its last component. Null when that
// component names no file ("/", "..", "x/").
const char* safeMaterialName(const char* name)
{
    const char* slash = std::strrchr(name, '/');
    const char* tail = slash ? slash + 1 : name;
    bool escapes = name[0] == '/';
    for (const char* part = name; !escapes && part < tail; part = std::strchr(part, '/') + 1)
        escapes = isDotDot(part, std::strchr(part, '/'));
    if (tail[0] == '\0' || std::strcmp(tail, ".") == 0 || std::strcmp(tail, "..") == 0)
        return nullptr;
    return escapes ? tail : name;
}

std::string materialPath(const char* objpath, const char* mtlname)
{
    return vyr::directoryOf(objpath) + mtlname;
}

// ---- The text ----

// How much of a name one line can hold: up to its first line end, less a CR right before it. Names
// read from a file never hold one; a caller's would end the line early and make the rest statements
// of their own.
size_t lineOf(const char* name)
{
    size_t length = std::strcspn(name, "\n");
    return name[length] == '\n' && length > 0 && name[length - 1] == '\r' ? length - 1 : length;
}

// "<keyword> %f %f %f\n" of three floats.
inline char* putTriple(char* at, const char* keyword, size_t keywordLength, const float* v)
{
    std::memcpy(at, keyword, keywordLength);
    at += keywordLength;
    at = putFloat(at, v[0]);
    *at++ = ' ';
    at = putFloat(at, v[1]);
    *at++ = ' ';
    at = putFloat(at, v[2]);
    *at++ = '\n';
    return at;
}

// ---- The statements of mtl.h: those a material gives ----

// printf's "%.*g" with the fewest digits that read back as the same float: those of the shortest
// such text. An infinity as a number too large for a float, since the reader takes no words.
void appendNumber(std::string* text, float value)
{
    if (std::isinf(value)) {
        *text += value < 0 ? " -1e999" : " 1e999";
        return;
    }
    char digits[64];
    char* end = putGeneral(digits, digits + sizeof digits, value, shortestPrecision(value));
    *text += ' ';
    text->append(digits, end);
}

void appendNumbers(std::string* text, const float* values, int count)
{
    for (int i = 0; i < count; i++)
        appendNumber(text, values[i]);
}

void appendWhole(std::string* text, int32_t value)
{
    *text += ' ';
    *text += std::to_string(value);
}

void appendName(std::string* text, const char* name)
{
    text->append(name, lineOf(name));
}

void appendOption(std::string* text, const vyr::MapOption& option, const VyrTextureMap& map)
{
    *text += ' ';
    *text += option.name;
    switch (option.kind) {
    case vyr::ON_OFF: *text += *vyr::fieldAt<bool>(&map, option.field) ? " on" : " off"; return;
    case vyr::NUMBERS: appendNumbers(text, vyr::fieldAt<float>(&map, option.field), option.count); return;
    case vyr::CHANNEL:
        *text += ' ';
        *text += *vyr::fieldAt<char>(&map, option.field);
        return;
    case vyr::WHOLE: appendWhole(text, *vyr::fieldAt<int32_t>(&map, option.field)); return;
    case vyr::TYPE:
        *text += ' ';
        *text += vyr::kMapTypes[*vyr::fieldAt<VyrMapType>(&map, option.field)];
        return;
    }
}

// A reflection's -type is its slot, written before the options; a type outside VyrMapType has no word.
bool writesOption(const vyr::MapOption& option, const VyrTextureMap& map, bool reflection)
{
    if (!(map.given & option.given))
        return false;
    return option.kind != vyr::TYPE || (!reflection && unsigned(map.type) < VYR_MAP_TYPE_COUNT);
}

bool hasMap(const VyrTextureMap& map)
{
    return map.path && lineOf(map.path) > 0;
}

// reflectionType: the -type of a reflection, which is its slot, else null.
void appendMap(std::string* text, const char* keyword, const char* reflectionType, const VyrTextureMap& map)
{
    *text += keyword;
    if (reflectionType)
        *text += std::string(" -type ") + reflectionType;
    for (size_t i = 0; i < vyr::kMapOptionCount; i++)
        if (writesOption(vyr::kMapOptions[i], map, reflectionType != nullptr))
            appendOption(text, vyr::kMapOptions[i], map);
    *text += ' ';
    appendName(text, map.path);
    *text += '\n';
}

void appendTransmission(std::string* text, const VyrMaterial& material)
{
    if (material.transmissionform == VYR_COLOUR_SPECTRAL && material.transmissionfile) {
        *text += "Tf spectral ";
        appendName(text, material.transmissionfile);
        appendNumber(text, material.transmission[0]);
    } else {
        *text += material.transmissionform == VYR_COLOUR_XYZ ? "Tf xyz" : "Tf";
        appendNumbers(text, material.transmission, 3);
    }
    *text += '\n';
}

void appendStatement(std::string* text, const vyr::MtlStatement& statement, const VyrMaterial& material,
                     bool* slotWritten)
{
    if (statement.kind == vyr::MAP) {
        // bump, map_Bump and map_bump share a slot: written once, with the first keyword.
        if (!slotWritten[statement.slot] && hasMap(material.maps[statement.slot]))
            appendMap(text, statement.keyword, nullptr, material.maps[statement.slot]);
        slotWritten[statement.slot] = true;
        return;
    }
    if (statement.kind == vyr::REFLECTION) {
        for (int i = 0; i < VYR_MAP_TYPE_COUNT; i++)
            if (hasMap(material.maps[VYR_MAP_REFL_SPHERE + i]))
                appendMap(text, statement.keyword, vyr::kMapTypes[i], material.maps[VYR_MAP_REFL_SPHERE + i]);
        return;
    }
    // d and Tr share one bit and one field: written once, as d.
    if (!(material.given & statement.given) || statement.kind == vyr::TRANSPARENCY)
        return;
    switch (statement.kind) {
    case vyr::SCALAR:
    case vyr::COLOUR:
        *text += statement.keyword;
        appendNumbers(text, vyr::fieldAt<float>(&material, statement.field), statement.kind == vyr::SCALAR ? 1 : 3);
        *text += '\n';
        return;
    case vyr::INTEGER:
        *text += statement.keyword;
        appendWhole(text, *vyr::fieldAt<int32_t>(&material, statement.field));
        *text += '\n';
        return;
    case vyr::TRANSMISSION: appendTransmission(text, material); return;
    case vyr::OPACITY:
        *text += material.halo ? "d -halo" : "d";
        appendNumber(text, material.opacity);
        *text += '\n';
        return;
    case vyr::TRANSPARENCY:
    case vyr::MAP:
    case vyr::REFLECTION: return;
    }
}

// What the first writers did not write: the statements the material gives, in the order of
// mtl.h's table, then the kept ones; nothing for a material of the first readers' fields alone.
std::string newStatements(const VyrMaterial& material)
{
    std::string text;
    bool slotWritten[VYR_MAP_COUNT] = {};
    for (size_t i = 0; i < vyr::kMtlStatementCount; i++)
        appendStatement(&text, vyr::kMtlStatements[i], material, slotWritten);
    for (uint32_t i = 0; i < material.extracount; i++) {
        appendName(&text, material.extra[i]);
        text += '\n';
    }
    return text;
}

// Writes the whole material file; it replaces the old one only when the caller commits it.
bool writeMaterials(VyrModel* model, OutputFile& out, vyr::Error* error)
{
    if (!out.open(error))
        return false;
    out.put("#  \n#  Wavefront MTL generated by VYR library\n");
    out.put(headerTail, sizeof headerTail - 1);
    out.put("\n");
    for (uint32_t i = 0; i < model->materialcount; i++) {
        const VyrMaterial& material = model->materials[i];
        out.put("newmtl ");
        out.put(material.name, lineOf(material.name));
        out.put("\n");
        out.advance(putTriple(out.room(), "Ka ", 3, material.ambient));
        out.advance(putTriple(out.room(), "Kd ", 3, material.diffuse));
        out.advance(putTriple(out.room(), "Ks ", 3, material.specular));
        char* at = out.room();
        std::memcpy(at, "Ns ", 3);
        at = putFixed(at + 3, material.shininess / 128.0 * 1000.0);
        *at++ = '\n';
        out.advance(at);
        std::string added = newStatements(material);
        out.put(added.data(), added.size());
        out.put("\n");
    }
    return out.finish(error);
}

const char* const kModeWarnings[vyr::kModeChecks] = {
    "vyrWriteOBJ() warning: flat normal output requested with no facet normals defined.\n",
    "vyrWriteOBJ() warning: smooth normal output requested with no normals defined.\n",
    "vyrWriteOBJ() warning: texture coordinate output requested with no texture coordinates defined.\n",
    "vyrWriteOBJ() warning: flat normal output requested and smooth normal output requested (using smooth).\n",
    "vyrWriteOBJ() warning: color output requested with no colors (materials) defined.\n",
    "vyrWriteOBJ() warning: material output requested with no materials defined.\n",
    "vyrWriteOBJ() warning: color and material output requested outputting only materials.\n",
    nullptr, // vertex colours are written whenever the model has them
    nullptr,
};

// Items (vectors, faces, materials) between two progress reports.
constexpr uint32_t kProgressItems = 4096;

// Counts the items written, for the progress report.
struct Items {
    vyr::Progress& progress;
    double total;
    uint64_t done = 0;
    void add(uint32_t count)
    {
        done += count;
        progress.update(std::min(1.0, static_cast<double>(done) / total));
    }
};

// "\n# <count> <what>\n"
void putCount(OutputFile& out, uint32_t count, const char* what)
{
    char* at = out.room();
    std::memcpy(at, "\n# ", 3);
    at = putUnsigned(at + 3, count);
    *at++ = ' ';
    out.advance(at);
    out.put(what);
}

void putVectors(OutputFile& out, const char* comment, const char* keyword, size_t keywordLength,
                const float* vectors, uint32_t count, Items& items)
{
    putCount(out, count, comment);
    for (uint32_t k = 1; k <= count; k++) {
        out.advance(putTriple(out.room(), keyword, keywordLength, vectors + 3 * size_t(k)));
        if (k % kProgressItems == 0)
            items.add(kProgressItems);
    }
    items.add(count % kProgressItems);
}

// The vertices, each with its colour when the model has colours, as six numbers that read back so.
void putVertices(OutputFile& out, const VyrModel* model, Items& items)
{
    if (!model->colors) {
        putVectors(out, "vertices\n", "v ", 2, model->vertices, model->vertexcount, items);
        return;
    }
    putCount(out, model->vertexcount, "vertices\n");
    for (uint32_t k = 1; k <= model->vertexcount; k++) {
        char* at = putTriple(out.room(), "v ", 2, model->vertices + 3 * size_t(k));
        at[-1] = ' ';
        out.advance(putTriple(at, "", 0, model->colors + 3 * size_t(k)));
        if (k % kProgressItems == 0)
            items.add(kProgressItems);
    }
    items.add(model->vertexcount % kProgressItems);
}

void putTexCoords(OutputFile& out, const float* uvs, uint32_t count, Items& items)
{
    putCount(out, count, "texcoords\n");
    for (uint32_t k = 1; k <= count; k++) {
        char* at = out.room();
        std::memcpy(at, "vt ", 3);
        at = putFloat(at + 3, uvs[2 * size_t(k)]);
        *at++ = ' ';
        at = putFloat(at, uvs[2 * size_t(k) + 1]);
        *at++ = '\n';
        out.advance(at);
        if (k % kProgressItems == 0)
            items.add(kProgressItems);
    }
    items.add(count % kProgressItems);
}

// One face in the form that the mode and the triangle allow: a place (texture coordinate, normal)
// that the mode writes is left out of the whole face when any corner's number for it is 0, since
// the reader takes no 0. The flat-normal place is the facet normal's, the same at every corner.
inline char* putFace(char* at, const VyrTriangle& t, VyrMode mode)
{
    const bool textured = (mode & VYR_TEXCOORDS) && t.uvidx[0] && t.uvidx[1] && t.uvidx[2];
    const uint32_t* normals = nullptr;
    uint32_t facet[3];
    if (mode & VYR_SMOOTH_NORMALS) {
        if (t.normalidx[0] && t.normalidx[1] && t.normalidx[2])
            normals = t.normalidx;
    } else if ((mode & VYR_FLAT_NORMALS) && t.facetidx) {
        facet[0] = facet[1] = facet[2] = t.facetidx;
        normals = facet;
    }
    *at++ = 'f';
    for (int c = 0; c < 3; c++) {
        *at++ = ' ';
        at = putUnsigned(at, t.vertexidx[c]);
        if (textured) {
            *at++ = '/';
            at = putUnsigned(at, t.uvidx[c]);
        }
        if (normals) {
            *at++ = '/';
            if (!textured)
                *at++ = '/';
            at = putUnsigned(at, normals[c]);
        }
    }
    *at++ = '\n';
    return at;
}

// "<keyword> <name>\n", the name up to its first line end.
void putNamed(OutputFile& out, const char* keyword, const char* name)
{
    out.put(keyword);
    out.put(name, lineOf(name));
    out.put("\n");
}

// Whether the model has an object table, which the reader makes of o lines.
bool hasObjects(const VyrModel* model)
{
    return model->objects && model->objectcount > 0;
}

// The o and s lines in force for the reader at the faces written so far. Faces before the first o
// line are in the reader's object 0, named "": the model's object 0 where its name is "", else none
// of its objects (UINT32_MAX), so that the first face names them.
struct FaceStatements {
    uint32_t object;
    uint32_t smoothing = 0;
    bool objectsNamed = false;
    bool facesWritten = false; // faces before the first o line are in the reader's object ""

    explicit FaceStatements(const VyrModel* model)
        : object(hasObjects(model) && model->objects[0][0] != '\0' ? UINT32_MAX : 0)
    {
    }
};

// Every object name in table order, so that the reader, which numbers names as first met, makes the
// same table: an o line without a name makes object 0 "", which faces written before any o line
// already made. The last one is current afterwards.
void putObjectNames(OutputFile& out, const VyrModel* model, FaceStatements* state)
{
    bool namedByFaces = state->facesWritten && model->objects[0][0] == '\0';
    for (uint32_t i = namedByFaces ? 1 : 0; i < model->objectcount; i++)
        putNamed(out, "o ", model->objects[i]);
    state->object = model->objectcount - 1;
    state->objectsNamed = true;
}

// Before a face, which follows: an o line where its object is not the current one (all the names
// first, the first time), an s line where its smoothing group is not.
void putFaceStatements(OutputFile& out, const VyrModel* model, uint32_t triangle, FaceStatements* state)
{
    uint32_t object = vyrTriangleObject(model, triangle);
    if (object != state->object && !state->objectsNamed)
        putObjectNames(out, model, state);
    if (object != state->object) {
        putNamed(out, "o ", model->objects[object]);
        state->object = object;
    }
    uint32_t smoothing = vyrTriangleSmoothingGroup(model, triangle);
    if (smoothing != state->smoothing) {
        if (smoothing == 0) {
            out.put("s off\n");
        } else {
            char* at = out.room();
            std::memcpy(at, "s ", 2);
            at = putUnsigned(at + 2, smoothing);
            *at++ = '\n';
            out.advance(at);
        }
        state->smoothing = smoothing;
    }
    state->facesWritten = true;
}

// A group's faces, each under the usemtl, o and s lines that read back as its own where the model
// has runs of them. With material runs a usemtl line comes before every face whose material is not
// the one written before it, and one more at the end when the group's own material is not the last
// written, since the reader gives a group the material current at its last line.
void putGroupFaces(const VyrModel* model, const VyrGroup& group, OutputFile& out, VyrMode mode,
                   FaceStatements* state, Items& items)
{
    const bool faceMaterials = (mode & VYR_MATERIALS) && model->materialruns;
    const bool statements = hasObjects(model) || model->smoothingruns;
    const uint32_t none = UINT32_MAX;
    uint32_t written = none;
    if ((mode & VYR_MATERIALS) && !faceMaterials)
        putNamed(out, "usemtl ", model->materials[group.material].name);
    for (uint32_t i = 0; i < group.trianglecount; i++) {
        uint32_t triangle = group.triangleidx[i];
        if (statements)
            putFaceStatements(out, model, triangle, state);
        uint32_t material = faceMaterials ? vyrTriangleMaterial(model, triangle) : written;
        if (material != written) {
            putNamed(out, "usemtl ", model->materials[material].name);
            written = material;
        }
        out.advance(putFace(out.room(), model->triangles[triangle], mode));
        if ((i + 1) % kProgressItems == 0)
            items.add(kProgressItems);
    }
    if (faceMaterials && written != group.material)
        putNamed(out, "usemtl ", model->materials[group.material].name);
    items.add(group.trianglecount % kProgressItems);
}

// Whether a segment is written with its texture coordinates: the mode writes them and both ends
// have one. Every corner of an l line takes the form of its first, and the reader takes no 0.
bool texturedSegment(const VyrSegment& segment, VyrMode mode)
{
    return (mode & VYR_TEXCOORDS) && segment.uvidx[0] && segment.uvidx[1];
}

// Whether next goes on the l line of previous: the same form, and its first end previous's last as
// written, so that the pair of neighbouring corners that the reader makes of them is next itself.
bool continuesLine(const VyrSegment& previous, const VyrSegment& next, VyrMode mode)
{
    const bool textured = texturedSegment(previous, mode);
    return texturedSegment(next, mode) == textured && next.vertexidx[0] == previous.vertexidx[1] &&
           (!textured || next.uvidx[0] == previous.uvidx[1]);
}

// " v" or " v/t".
inline char* putLineCorner(char* at, uint32_t vertex, uint32_t uv, bool textured)
{
    *at++ = ' ';
    at = putUnsigned(at, vertex);
    if (textured) {
        *at++ = '/';
        at = putUnsigned(at, uv);
    }
    return at;
}

// The segments as l lines, a chain of segments whose ends meet as one line.
void putSegments(OutputFile& out, const VyrModel* model, VyrMode mode, Items& items)
{
    putCount(out, model->segmentcount, "segments\n");
    for (uint32_t s = 0; s < model->segmentcount; s++) {
        const VyrSegment& segment = model->segments[s];
        const bool textured = texturedSegment(segment, mode);
        char* at = out.room();
        if (s == 0 || !continuesLine(model->segments[s - 1], segment, mode)) {
            if (s > 0)
                *at++ = '\n';
            *at++ = 'l';
            at = putLineCorner(at, segment.vertexidx[0], segment.uvidx[0], textured);
        }
        out.advance(putLineCorner(at, segment.vertexidx[1], segment.uvidx[1], textured));
        if ((s + 1) % kProgressItems == 0)
            items.add(kProgressItems);
    }
    out.put("\n");
    items.add(model->segmentcount % kProgressItems);
}

// The most points on one p line, so that lines stay short enough to read by eye.
constexpr uint32_t kPointsPerLine = 16;

void putPoints(OutputFile& out, const VyrModel* model, Items& items)
{
    putCount(out, model->pointcount, "points\n");
    for (uint32_t p = 0; p < model->pointcount; p++) {
        char* at = out.room();
        if (p % kPointsPerLine == 0) {
            if (p > 0)
                *at++ = '\n';
            *at++ = 'p';
        }
        out.advance(putLineCorner(at, model->points[p], 0, false));
        if ((p + 1) % kProgressItems == 0)
            items.add(kProgressItems);
    }
    out.put("\n");
    items.add(model->pointcount % kProgressItems);
}

void putBody(VyrModel* model, OutputFile& out, VyrMode mode, Items& items)
{
    putVertices(out, model, items);
    if (mode & VYR_SMOOTH_NORMALS)
        putVectors(out, "normals\n", "vn ", 3, model->normals, model->normalcount, items);
    else if (mode & VYR_FLAT_NORMALS)
        putVectors(out, "normals\n", "vn ", 3, model->facetnorms, model->facetnormcount, items);
    if (mode & VYR_TEXCOORDS)
        putTexCoords(out, model->uvs, model->uvcount, items);
    putCount(out, model->groupcount, "groups\n");
    char* at = out.room();
    std::memcpy(at, "# ", 2);
    at = putUnsigned(at + 2, model->trianglecount);
    out.advance(at);
    out.put(" faces (triangles)\n\n");
    FaceStatements state(model);
    for (const VyrGroup* group = model->groups; group; group = group->next) {
        // The reader keeps the blank after "g" as part of the name, as every name read from a file
        // begins with one: such a name needs no blank of its own to come back the same.
        bool blankFirst = group->name[0] == ' ' || group->name[0] == '\t';
        putNamed(out, blankFirst ? "g" : "g ", group->name);
        putGroupFaces(model, *group, out, mode, &state, items);
        out.put("\n");
    }
    // Names no face written is in still belong to the table: after the last face they change none.
    if (!state.objectsNamed && hasObjects(model))
        putObjectNames(out, model, &state);
    // After the faces: the reader ties segments and points to no group, material, object or
    // smoothing group, so their place changes nothing else that reads back.
    if (model->segments && model->segmentcount)
        putSegments(out, model, mode, items);
    if (model->points && model->pointcount)
        putPoints(out, model, items);
}

bool writeObjFile(VyrModel* model, const char* filename, VyrMode mode, vyr::Error* error)
{
    mode = vyr::reconcileMode(model, mode, kModeWarnings);
    const char* mtlname = nullptr;
    const std::string library = model->mtllib ? std::string(model->mtllib, lineOf(model->mtllib)) : std::string();
    if ((mode & VYR_MATERIALS) && model->mtllib) {
        mtlname = safeMaterialName(library.c_str());
        if (!mtlname)
            vyr::report(stdout, "vyrWriteOBJ() warning: material library \"%s\" names no file; no mtllib line "
                        "written.\n", model->mtllib);
    }
    vyr::Progress progress("vyrWriteOBJ");
    uint64_t total = model->vertexcount;
    for (const VyrGroup* group = model->groups; group; group = group->next)
        total += group->trianglecount;
    if (mode & VYR_SMOOTH_NORMALS)
        total += model->normalcount;
    else if (mode & VYR_FLAT_NORMALS)
        total += model->facetnormcount;
    if (mode & VYR_TEXCOORDS)
        total += model->uvcount;
    if (mtlname)
        total += model->materialcount;
    if (model->segments)
        total += model->segmentcount;
    if (model->points)
        total += model->pointcount;
    Items items{progress, total ? static_cast<double>(total) : 1.0};

    OutputFile out("vyrWriteOBJ", objOpenFailure, filename);
    if (!out.open(error))
        return false;
    out.put("#  \n#  Wavefront OBJ generated by VYR library\n");
    out.put(headerTail, sizeof headerTail - 1);
    std::string mtlpath = mtlname ? materialPath(filename, mtlname) : std::string();
    OutputFile materials("vyrWriteMTL", mtlOpenFailure, mtlpath.c_str());
    if (mtlname) {
        out.put("\nmtllib ");
        out.put(mtlname);
        out.put("\n\n");
        if (!writeMaterials(model, materials, error))
            return false;
        items.add(model->materialcount);
    }
    putBody(model, out, mode, items);
    return out.finish(error) && materials.commit(error) && out.commit(error);
}

} // namespace

namespace vyr {

bool writeObj(VyrModel* model, const char* filename, VyrMode mode, Error* error)
{
    VYR_ASSERT(model);
    try {
        return writeObjFile(model, filename, mode, error);
    } catch (const std::bad_alloc&) {
        failOutOfMemory(error, "vyrWriteOBJ", "writing", filename);
        return false;
    }
}

bool writeMtl(VyrModel* model, const char* objpath, const char* mtlname, Error* error)
{
    VYR_ASSERT(model);
    const char* name = safeMaterialName(mtlname);
    try {
        std::string path = materialPath(objpath, name ? name : mtlname);
        if (!name) {
            fail(error, stderr, mtlOpenFailure, path.c_str());
            return false;
        }
        OutputFile out("vyrWriteMTL", mtlOpenFailure, path.c_str());
        return writeMaterials(model, out, error) && out.commit(error);
    } catch (const std::bad_alloc&) {
        // The path is the OBJ file's directory and the name: formatted from the two, since joining
        // them would need memory. When not even the line can be allocated, the error keeps the name
        // alone, a path of the caller's that outlives this call, and vyrWriteMTL prints the
        // directory before it.
        const char* file = name ? name : mtlname;
        const char* slash = std::strrchr(objpath, '/');
        if (!slash) {
            failOutOfMemory(error, "vyrWriteMTL", "writing", file);
        } else if (!error->failed) {
            fail(error, stderr, "vyrWriteMTL() failed: out of memory writing \"%.*s%s\".\n",
                 static_cast<int>(slash + 1 - objpath), objpath, file);
            if (error->message.empty()) {
                error->outOfMemoryFunction = "vyrWriteMTL";
                error->outOfMemoryAction = "writing";
                error->outOfMemoryPath = file;
            }
        }
        return false;
    }
}

} // namespace vyr

namespace {

void putIntoOutput(void* sink, const void* bytes, size_t size)
{
    static_cast<OutputFile*>(sink)->put(static_cast<const char*>(bytes), size);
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
    OutputFile out(function, openFailure.c_str(), path);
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

void vyrWriteOBJ(VyrModel* model, const char* filename, VyrMode mode)
{
    vyr::Error error{};
    vyr::writeObj(model, filename, mode, &error);
    vyr::exitOnError(error);
}

void vyrWriteMTL(VyrModel* model, const char* objpath, const char* mtlname)
{
    vyr::Error error{};
    vyr::writeMtl(model, objpath, mtlname, &error);
    if (error.failed && error.outOfMemoryFunction) {
        // Out of memory even for the line: printed from its pieces, the directory of objpath first.
        const char* slash = std::strrchr(objpath, '/');
        std::fprintf(error.stream, "vyrWriteMTL() failed: out of memory writing \"%.*s%s\".\n",
                     slash ? static_cast<int>(slash + 1 - objpath) : 0, objpath, error.outOfMemoryPath);
        std::fflush(error.stream);
        std::exit(1);
    }
    vyr::exitOnError(error);
}

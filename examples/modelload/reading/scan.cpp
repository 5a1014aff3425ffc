// The scanner both readers share: a window over the input and the blank, token and line rules.
#include "scan.h"
#include "base.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Memory that fits into one window is the window itself from the start: nothing to refill or carry.
bool memorySeenWhole(const vyr::Scanner* scanner)
{
    return !scanner->file && !scanner->access && scanner->memory.size <= scanner->blockSize;
}

void startWindow(vyr::Scanner* scanner)
{
    scanner->windowOffset = 0;
    scanner->taken = 0;
    scanner->readFailed = false;
    if (memorySeenWhole(scanner)) {
        // It fits: the window is the memory itself, and there is nothing to refill.
        scanner->window = scanner->cur = scanner->memory.data;
        scanner->end = scanner->memory.data + scanner->memory.size;
        scanner->taken = scanner->memory.size;
        return;
    }
    // Room for the bytes a look ahead or the fast path carries over a refill.
    scanner->block.resize(scanner->blockSize + vyr::kWindowCarry);
    scanner->window = scanner->cur = scanner->end = scanner->block.data();
}

const char kByteOrderMark[] = "\xef\xbb\xbf";

bool startsWithByteOrderMark(const char* text, size_t size)
{
    return size >= 3 && std::memcmp(text, kByteOrderMark, 3) == 0;
}

// Opens a file without waiting: a FIFO without a writer would block an ordinary open for ever.
vyr::OpenResult openFile(vyr::Scanner* scanner, const char* path)
{
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return vyr::CANNOT_OPEN;
    struct stat status;
    if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        close(fd);
        return vyr::CANNOT_OPEN;
    }
    if (!S_ISREG(status.st_mode) && !S_ISBLK(status.st_mode)) {
        close(fd);
        return vyr::NOT_REREADABLE;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    scanner->file = fdopen(fd, "r");
    if (!scanner->file) {
        close(fd);
        throw std::bad_alloc();
    }
    scanner->size = static_cast<uint64_t>(status.st_size);
    char start[3];
    bool marked = std::fread(start, 1, 3, scanner->file) == 3 && startsWithByteOrderMark(start, 3);
    scanner->fileStart = marked ? 3 : 0;
    if (std::fseek(scanner->file, scanner->fileStart, SEEK_SET) != 0)
        scanner->readFailed = true;
    return vyr::OPENED;
}

// Up to size bytes of the file read through callbacks into buffer; 0 at its end, after a read error
// (a result above size), and when it is not open, so that no read follows a failed one.
size_t readAccess(vyr::Scanner* scanner, char* buffer, size_t size)
{
    if (!scanner->handle || scanner->readFailed)
        return 0;
    size_t got = scanner->access->read(scanner->handle, buffer, size, scanner->access->user);
    if (got <= size)
        return got;
    scanner->readFailed = true;
    return 0;
}

// Opens the file through its callbacks, again at a rewind, and starts the window after a byte order
// mark; false when it cannot be opened. The first bytes are read to tell the mark: any others stay in
// the window.
bool startAccess(vyr::Scanner* scanner)
{
    if (scanner->handle) {
        // Forgotten first: an open that throws (out of memory) must not leave it to be closed twice.
        void* handle = scanner->handle;
        scanner->handle = nullptr;
        scanner->access->close(handle, scanner->access->user);
    }
    scanner->handle = scanner->access->open(scanner->path, scanner->access->user);
    if (!scanner->handle)
        return false;
    startWindow(scanner);
    char* start = scanner->block.data();
    size_t got = 0;
    while (got < 3) {
        size_t more = readAccess(scanner, start + got, 3 - got);
        if (more == 0)
            break;
        got += more;
    }
    if (!startsWithByteOrderMark(start, got))
        scanner->end = start + got;
    return true;
}

// Reads on to offset, or to the end of the input before it; the line ends passed are added to
// *lineEnds when it is given.
void passTo(vyr::Scanner* scanner, uint64_t offset, uint32_t* lineEnds)
{
    while (vyr::scanOffset(*scanner) < offset && vyr::peekChar(scanner) != EOF) {
        size_t take = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(scanner->end - scanner->cur),
                                                             offset - vyr::scanOffset(*scanner)));
        if (lineEnds)
            *lineEnds += static_cast<uint32_t>(std::count(scanner->cur, scanner->cur + take, '\n'));
        scanner->cur += take;
    }
}

} // namespace

namespace vyr {

OpenResult openScanner(Scanner* scanner, const char* path, const VyrFileAccess* access, const MemoryFile* memory,
                       size_t blockSize)
{
    if (memory) {
        MemoryFile text = *memory;
        if (startsWithByteOrderMark(text.data, text.size))
            text = MemoryFile{text.data + 3, text.size - 3};
        startScanner(scanner, text, blockSize);
        scanner->size = text.size;
        return OPENED;
    }
    if (access) {
        scanner->access = access;
        scanner->path = path;
        scanner->memory = MemoryFile{nullptr, 0};
        scanner->blockSize = std::max<size_t>(blockSize, 1);
        return startAccess(scanner) ? OPENED : CANNOT_OPEN;
    }
    OpenResult opened = openFile(scanner, path);
    if (opened != OPENED)
        return opened;
    scanner->memory = MemoryFile{nullptr, 0};
    scanner->blockSize = std::max<size_t>(blockSize, 1);
    bool failed = scanner->readFailed;
    startWindow(scanner);
    scanner->readFailed = failed;
    return OPENED;
}

void startScanner(Scanner* scanner, MemoryFile memory, size_t blockSize)
{
    scanner->file = nullptr;
    scanner->memory = memory;
    scanner->blockSize = std::max<size_t>(blockSize, 1);
    startWindow(scanner);
}

bool rewindScanner(Scanner* scanner)
{
    if (scanner->access)
        return startAccess(scanner);
    if (scanner->file) {
        if (std::fseek(scanner->file, scanner->fileStart, SEEK_SET) != 0)
            return false;
        std::clearerr(scanner->file);
    }
    startWindow(scanner);
    return true;
}

bool seekScanner(Scanner* scanner, uint64_t offset)
{
    if (!rewindScanner(scanner))
        return false;
    if (memorySeenWhole(scanner)) {
        scanner->cur = scanner->window + std::min<uint64_t>(offset, scanner->memory.size);
        return true;
    }
    if (scanner->access) {
        passTo(scanner, offset, nullptr);
        return !scanner->readFailed;
    }
    if (scanner->file && std::fseek(scanner->file, scanner->fileStart + static_cast<long>(offset), SEEK_SET) != 0)
        return false;
    scanner->taken = static_cast<size_t>(std::min<uint64_t>(offset, scanner->memory.size));
    scanner->windowOffset = offset;
    return true;
}

uint64_t lineStartAfter(Scanner* scanner, uint64_t offset, uint64_t reach)
{
    if (offset == 0 || !seekScanner(scanner, offset - 1))
        return offset;
    for (uint64_t looked = 0; looked < reach && peekChar(scanner) != EOF;) {
        size_t take = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(scanner->end - scanner->cur), reach - looked));
        if (const char* lineEnd = static_cast<const char*>(std::memchr(scanner->cur, '\n', take))) {
            scanner->cur = lineEnd + 1;
            return scanOffset(*scanner);
        }
        scanner->cur += take;
        looked += take;
    }
    return offset;
}

void skipBlanks(Scanner* scanner)
{
    for (;;) {
        while (scanner->cur < scanner->end && isBlank(static_cast<unsigned char>(*scanner->cur)))
            scanner->cur++;
        if (scanner->cur == scanner->end) {
            if (!refillScanner(scanner))
                return;
            continue;
        }
        if (*scanner->cur != '\\')
            return;
        size_t visible = makeVisible(scanner, kCarry);
        size_t continuation = continuationAt(scanner->cur, scanner->cur + visible);
        if (continuation == 0)
            return;
        scanner->cur += continuation;
    }
}

uint64_t tokenOffset(Scanner* scanner)
{
    skipBlanks(scanner);
    return scanOffset(*scanner);
}

// Carries the unread bytes of the window to the start of the block and appends at most one block
// after them; false at the end of the input.
static bool extendWindow(Scanner* scanner)
{
    size_t visible = static_cast<size_t>(scanner->end - scanner->cur);
    scanner->windowOffset += static_cast<uint64_t>(scanner->cur - scanner->window);
    if (visible > 0)
        std::memmove(scanner->block.data(), scanner->cur, visible);
    char* fill = scanner->block.data() + visible;
    size_t room = std::min(scanner->blockSize, scanner->block.size() - visible);
    size_t got = 0;
    if (scanner->file) {
        got = std::fread(fill, 1, room, scanner->file);
        if (got == 0 && std::ferror(scanner->file))
            scanner->readFailed = true;
    } else if (scanner->access) {
        got = readAccess(scanner, fill, room);
    } else {
        got = std::min(room, scanner->memory.size - scanner->taken);
        if (got > 0)
            std::memcpy(fill, scanner->memory.data + scanner->taken, got);
        scanner->taken += got;
    }
    scanner->window = scanner->cur = scanner->block.data();
    scanner->end = fill + got;
    return got > 0;
}

bool carryWindow(Scanner* scanner)
{
    return !memorySeenWhole(scanner) && static_cast<size_t>(scanner->end - scanner->cur) <= kWindowCarry && extendWindow(scanner);
}

bool windowHoldsRest(Scanner* scanner)
{
    if (memorySeenWhole(scanner))
        return true;
    return static_cast<size_t>(scanner->end - scanner->cur) <= kWindowCarry && !extendWindow(scanner) &&
           !scanner->readFailed;
}

size_t makeVisible(Scanner* scanner, size_t want)
{
    bool whole = memorySeenWhole(scanner);
    while (!whole && static_cast<size_t>(scanner->end - scanner->cur) < want && extendWindow(scanner)) {
    }
    return std::min(static_cast<size_t>(scanner->end - scanner->cur), want);
}

bool refillScanner(Scanner* scanner)
{
    scanner->cur = scanner->end;
    return extendWindow(scanner);
}

bool readTokenAcrossWindows(Scanner* scanner, char* token)
{
    skipBlanks(scanner);
    size_t length = 0;
    do {
        // Local bounds: the stores into token would otherwise make the compiler reload them.
        const char* at = scanner->cur;
        const char* limit = at + std::min(kLineSize - 1 - length, static_cast<size_t>(scanner->end - at));
        for (; at < limit && !isBlank(static_cast<unsigned char>(*at)); at++)
            token[length++] = *at;
        scanner->cur = at;
    } while (length < kLineSize - 1 && scanner->cur == scanner->end && refillScanner(scanner));
    token[length] = '\0';
    return length > 0;
}

size_t readLine(Scanner* scanner, char* line)
{
    size_t length = 0;
    for (;;) {
        size_t take = std::min<size_t>(kLineSize - 1 - length, static_cast<size_t>(scanner->end - scanner->cur));
        const char* lineEnd = take > 0 ? static_cast<const char*>(std::memchr(scanner->cur, '\n', take)) : nullptr;
        if (lineEnd)
            take = static_cast<size_t>(lineEnd - scanner->cur) + 1;
        if (line && take > 0)
            std::memcpy(line + length, scanner->cur, take);
        length += take;
        scanner->cur += take;
        if (lineEnd || length == kLineSize - 1 || !refillScanner(scanner))
            break;
    }
    if (line)
        line[length] = '\0';
    return length;
}

void skipLine(Scanner* scanner)
{
    readLine(scanner, nullptr);
}

uint32_t lineAt(Scanner* scanner, uint64_t offset)
{
    uint32_t line = 1;
    if (rewindScanner(scanner))
        passTo(scanner, offset, &line);
    return line;
}

} // namespace vyr

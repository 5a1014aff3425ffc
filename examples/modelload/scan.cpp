// The scanner both readers share: a window over the input and the token, line and number rules.
#include "scan.h"
#include "base.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using vyr::isDigit;

void skipBlanks(vyr::Scanner* scanner)
{
    for (;;) {
        while (scanner->cur < scanner->end && vyr::isBlank(static_cast<unsigned char>(*scanner->cur)))
            scanner->cur++;
        if (scanner->cur == scanner->end) {
            if (!vyr::refillScanner(scanner))
                return;
            continue;
        }
        if (*scanner->cur != '\\')
            return;
        size_t visible = vyr::makeVisible(scanner, vyr::kCarry);
        size_t continuation = vyr::continuationAt(scanner->cur, scanner->cur + visible);
        if (continuation == 0)
            return;
        scanner->cur += continuation;
    }
}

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

// The size is tested first, so that memcmp never reads past an input shorter than the mark.
bool startsWithByteOrderMark(const char* text, size_t size)
{
    return size >= 3 && std::memcmp(text, kByteOrderMark, 3) == 0;
}

// The C locale's number rules whatever the program's locale, made once.
locale_t cLocale()
{
    // Made on the first call and kept until the process ends. If it could not be made, the null
    // stays and later calls throw as well.
    static locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    if (!c)
        throw std::bad_alloc();
    return c;
}

// Opens a file without waiting: a FIFO without a writer would block an ordinary open for ever.
vyr::OpenResult openFile(vyr::Scanner* scanner, const char* path)
{
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return vyr::CANNOT_OPEN;
    struct stat status;
    // Opening a directory for reading succeeds, so it has to be told apart here.
    if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        close(fd);
        return vyr::CANNOT_OPEN;
    }
    // The input must be able to seek back for rewindScanner, which pipes and terminals cannot do.
    if (!S_ISREG(status.st_mode) && !S_ISBLK(status.st_mode)) {
        close(fd);
        return vyr::NOT_REREADABLE;
    }
    // Nonblocking mode was wanted for the open alone; the reads that follow should wait for their
    // data.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // On success the stream owns fd. On failure fd is still ours, so it is closed before throwing.
    scanner->file = fdopen(fd, "r");
    if (!scanner->file) {
        close(fd);
        throw std::bad_alloc();
    }
    scanner->size = static_cast<uint64_t>(status.st_size);
    char start[3];
    bool marked = std::fread(start, 1, 3, scanner->file) == 3 && startsWithByteOrderMark(start, 3);
    // Offsets elsewhere count from fileStart, so a byte order mark is not part of them. A file
    // shorter than three bytes has none.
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

// Significant digits of a decimal number, enough of them to round any float correctly: a float
// half-way point has at most 113 significant digits, and a sticky digit stands for dropped ones.
constexpr int kMaxDigits = 120;

// For example 12.5 is kept as digits 125, count 3, point 2 (0.125 x 10^2), and 0.05 as digit 5,
// count 1, point -1.
struct Decimal {
    char digits[kMaxDigits];
    int count;
    bool sticky;    // a nonzero digit was dropped after the kept ones
    int64_t point;  // value = 0.digits x 10^point
};

void addDigit(Decimal* decimal, int c, bool integerPart)
{
    // Leading zeros take up no room among the kept digits. One after the decimal point still makes
    // the value ten times smaller, so it lowers point.
    if (decimal->count == 0 && c == '0') {
        if (!integerPart)
            decimal->point--;
        return;
    }
    // Raised even for a digit that is dropped below, because every integer digit after the leading
    // zeros adds to the magnitude.
    if (integerPart)
        decimal->point++;
    if (decimal->count < kMaxDigits)
        decimal->digits[decimal->count++] = static_cast<char>(c);
    else if (c != '0')
        decimal->sticky = true;
}

// The powers of ten that are exact floats.
const float kPowersOfTen[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

float decimalValue(const Decimal& decimal, bool negative)
{
    // Only zeros were read; the sign is kept, so "-0" gives -0.
    if (decimal.count == 0)
        return negative ? -0.0f : 0.0f;
    // The power of ten once the digits are taken as an integer: 12.5 has point 2 and count 3, so
    // the scale is -1 and the value is 125 / 10.
    int64_t scale = decimal.point - decimal.count;
    // Seven digits reach at most 9999999, below 2^24, so the integer converts to float without
    // rounding.
    if (decimal.count <= 7 && !decimal.sticky && scale >= -10 && scale <= 10) {
        // Mantissa and power of ten are exact floats, so one operation rounds correctly.
        int32_t mantissa = 0;
        for (int i = 0; i < decimal.count; i++)
            mantissa = mantissa * 10 + (decimal.digits[i] - '0');
        float value = static_cast<float>(mantissa);
        value = scale < 0 ? value / kPowersOfTen[-scale] : value * kPowersOfTen[scale];
        return negative ? -value : value;
    }
    // Beyond any float's range either way, so the clamp changes no result.
    long long exponent = std::max<int64_t>(-100000, std::min<int64_t>(100000, decimal.point));
    // The 32 extra bytes cover the sign, "0.", the sticky digit, "e", an exponent of up to seven
    // characters and the terminator.
    char text[kMaxDigits + 32];
    // The sticky 1 makes the text slightly larger than the kept digits, so a number just above a
    // half-way point is not taken for the half-way point itself. The decimal point is literal
    // text, which suits the C locale used to parse it.
    std::snprintf(text, sizeof text, "%s0.%.*s%se%lld", negative ? "-" : "", decimal.count, decimal.digits,
                  decimal.sticky ? "1" : "", exponent);
    return strtof_l(text, nullptr, cLocale());
}

} // namespace

namespace vyr {

// Reads without any bounds check: the caller must guarantee kShortDecimalRoom readable bytes at
// text. False means the number is left to the general path, and *past is then unchanged. For
// example "-12.5e3" gives mantissa 125 and scale -1 + 3 = 2, negative.
bool readShortDecimal(const char* text, const char** past, float* value)
{
    bool negative = *text == '-';
    const char* at = text + (*text == '-' || *text == '+');
    uint64_t mantissa = 0;
    int digits = 0, scale = 0;
    // Nineteen digits stay below 10^19, which fits into 64 unsigned bits. Leading zeros count
    // towards the limit here.
    for (; isDigit(*at) && digits < 19; at++, digits++)
        mantissa = mantissa * 10 + static_cast<uint64_t>(*at - '0');
    if (*at == '.')
        for (at++; isDigit(*at) && digits < 19; at++, digits++, scale--)
            mantissa = mantissa * 10 + static_cast<uint64_t>(*at - '0');
    // Either there is no digit at all, or a twentieth follows that the mantissa might not hold.
    if (digits == 0 || isDigit(*at))
        return false;
    if (*at == 'e' || *at == 'E') {
        const char* exponentAt = at + 1;
        bool negativeExponent = *exponentAt == '-';
        exponentAt += *exponentAt == '-' || *exponentAt == '+';
        if (!isDigit(*exponentAt))
            return false;
        int exponent = 0;
        for (int n = 0; isDigit(*exponentAt) && n < 3; exponentAt++, n++)
            exponent = exponent * 10 + (*exponentAt - '0');
        // A fourth exponent digit goes to the general path, which saturates instead.
        if (isDigit(*exponentAt))
            return false;
        scale += negativeExponent ? -exponent : exponent;
        at = exponentAt;
    }
    if (!shortDecimalValue(mantissa, scale, negative, value))
        return false;
    *past = at;
    return true;
}

} // namespace vyr

namespace {

using vyr::kShortDecimalRoom;
using vyr::readShortDecimal;

// The run of digits at the cursor, window by window; false when there is none.
bool readDigits(vyr::Scanner* scanner, Decimal* decimal, bool integerPart)
{
    bool any = false;
    do {
        const char* at = scanner->cur;
        for (; at < scanner->end && isDigit(*at); at++)
            addDigit(decimal, *at, integerPart);
        // Remembered across rounds: the window may be empty on entry, so that the first digit
        // appears only after a refill.
        any = any || at != scanner->cur;
        scanner->cur = at;
    } while (scanner->cur == scanner->end && vyr::refillScanner(scanner) && isDigit(*scanner->cur));
    return any;
}

// Digits of an exponent, saturated far beyond any float's range.
bool readExponent(vyr::Scanner* scanner, int64_t* exponent)
{
    int c = vyr::peekChar(scanner);
    bool negative = c == '-';
    if (c == '+' || c == '-') {
        scanner->cur++;
        c = vyr::peekChar(scanner);
    }
    if (!isDigit(c))
        return false;
    int64_t magnitude = 0;
    do {
        // The cap keeps the product far from overflowing and lets the caller add the result to a
        // digit position without overflow.
        magnitude = std::min<int64_t>(magnitude * 10 + (c - '0'), 1000000000);
        scanner->cur++;
        c = vyr::peekChar(scanner);
    } while (isDigit(c));
    *exponent = negative ? -magnitude : magnitude;
    return true;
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

// Finds the first line start at or after offset, looking at no more than reach bytes, and gives
// offset back when there is none. In "ab\ncd\n" offset 1 gives 3.
uint64_t lineStartAfter(Scanner* scanner, uint64_t offset, uint64_t reach)
{
    // Starts one byte early, so that an offset already at a line start is returned as it is: in
    // "ab\ncd\n" offset 3 finds the line end at 2 and gives 3.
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

uint64_t tokenOffset(Scanner* scanner)
{
    // Without this the offset would name the blanks or continuation before the token.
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
    // Whatever is unread is dropped, so callers use this only once they have consumed the window.
    scanner->cur = scanner->end;
    return extendWindow(scanner);
}

// Needs room for kLineSize bytes in token. A longer token is cut at kLineSize - 1 bytes, and its
// rest is what the next read sees.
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

// Takes bytes up to and including the line end, but at most kLineSize - 1; the rest of a longer
// line is left for the next read. A null line only skips. The result is 0 only when no input is
// left.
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
        // The refill is tested last because it drops unread bytes. Without a line end or a full
        // line, the whole window has been taken by now.
        if (lineEnd || length == kLineSize - 1 || !refillScanner(scanner))
            break;
    }
    if (line)
        line[length] = '\0';
    return length;
}

void skipLine(Scanner* scanner)
{
    // Subject to the same length limit, so the tail of a very long line is not skipped.
    readLine(scanner, nullptr);
}


// Skips blanks and takes an optional sign; true for '-'. *c is the character after it.
static bool readSign(Scanner* scanner, int* c)
{
    skipBlanks(scanner);
    *c = peekChar(scanner);
    bool negative = *c == '-';
    if (*c == '+' || *c == '-') {
        scanner->cur++;
        *c = peekChar(scanner);
    }
    return negative;
}

bool readFloat(Scanner* scanner, float* value)
{
    // Most numbers are short and lie well inside the window: read them without refill checks, and
    // leave everything else to the general path below.
    const char* at = blanksPassed(scanner);
    // The length test gives the unchecked reader its room. If that reader refuses, the cursor has
    // not moved and the general path starts from the same place.
    if (scanner->end - at >= kShortDecimalRoom && readShortDecimal(at, &at, value)) {
        scanner->cur = at;
        return true;
    }
    int c;
    bool negative = readSign(scanner, &c);
    Decimal decimal;
    decimal.count = 0;
    decimal.sticky = false;
    decimal.point = 0;
    bool anyDigit = isDigit(c);
    readDigits(scanner, &decimal, true);
    if (peekChar(scanner) == '.') {
        scanner->cur++;
        // The call stands first so that it runs even after integer digits; the other way round,
        // the fraction would be left unread.
        anyDigit = readDigits(scanner, &decimal, false) || anyDigit;
    }
    c = peekChar(scanner);
    // Refuses a lone sign or point. The cursor has already moved past it and is not put back.
    if (!anyDigit)
        return false;
    if (c == 'e' || c == 'E') {
        scanner->cur++;
        int64_t exponent = 0;
        if (!readExponent(scanner, &exponent))
            return false;
        decimal.point += exponent;
    }
    *value = decimalValue(decimal, negative);
    return true;
}

bool readIntegerAcrossWindows(Scanner* scanner, int64_t* value)
{
    int c;
    bool negative = readSign(scanner, &c);
    if (!isDigit(c))
        return false;
    // Below this, one more digit cannot pass INT64_MAX.
    constexpr int64_t kSafe = (INT64_MAX - 9) / 10;
    int64_t magnitude = 0;
    do {
        const char* at = scanner->cur;
        for (; at < scanner->end && isDigit(*at); at++) {
            int digit = *at - '0';
            // The exact test is needed only near the limit. From 922337203685477580 a digit 7
            // gives INT64_MAX exactly, while 8 saturates to it. The magnitude never passes
            // INT64_MAX, so negating it cannot overflow.
            if (magnitude < kSafe)
                magnitude = magnitude * 10 + digit;
            else
                magnitude = magnitude > (INT64_MAX - digit) / 10 ? INT64_MAX : magnitude * 10 + digit;
        }
        scanner->cur = at;
    } while (scanner->cur == scanner->end && refillScanner(scanner) && isDigit(*scanner->cur));
    *value = negative ? -magnitude : magnitude;
    return true;
}

uint32_t lineAt(Scanner* scanner, uint64_t offset)
{
    uint32_t line = 1;
    if (rewindScanner(scanner))
        passTo(scanner, offset, &line);
    return line;
}

// Returns the second word of line, or the first when it is the only one, and ends it in place:
// "usemtl red" gives "red". The result points into line, and further words are ignored. A line of
// blanks comes back unchanged.
char* lineName(char* line)
{
    char* first = line;
    while (*first && isBlank(static_cast<unsigned char>(*first)))
        first++;
    if (!*first)
        return line;
    char* firstEnd = first;
    while (*firstEnd && !isBlank(static_cast<unsigned char>(*firstEnd)))
        firstEnd++;
    char* second = firstEnd;
    while (*second && isBlank(static_cast<unsigned char>(*second)))
        second++;
    if (!*second) {
        *firstEnd = '\0';
        return first;
    }
    char* secondEnd = second;
    while (*secondEnd && !isBlank(static_cast<unsigned char>(*secondEnd)))
        secondEnd++;
    *secondEnd = '\0';
    return second;
}

char* trimmedName(char* line)
{
    while (*line && isBlank(static_cast<unsigned char>(*line)))
        line++;
    char* end = line + std::strlen(line);
    while (end > line && isBlank(static_cast<unsigned char>(end[-1])))
        end--;
    *end = '\0';
    return line;
}

uint32_t smoothingGroupOf(const char* line)
{
    while (*line && isBlank(static_cast<unsigned char>(*line)))
        line++;
    uint64_t group = 0;
    const char* digit = line;
    for (; isDigit(*digit); digit++)
        group = std::min<uint64_t>(group * 10 + static_cast<uint64_t>(*digit - '0'), UINT32_MAX);
    bool word = *digit && !isBlank(static_cast<unsigned char>(*digit));
    return digit == line || word ? 0 : static_cast<uint32_t>(group);
}

} // namespace vyr

// The steps of an OBJ read that its ways of reading share (readobj.cpp, readonce.cpp,
// readthreads.cpp): progress over the passes, the driver that reads statements into a pass, sizing
// the arrays between the two passes, and the errors of the input.
#ifndef VYR_READSTEPS_H
#define VYR_READSTEPS_H

#include "base.h"
#include "exact.h"
#include "naming.h"
#include "passes.h"
#include "readfast.h"
#include "readobj.h"
#include "scan.h"
#include "statements.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

namespace vyr {

// Progress over the passes: with two, the first is the first half.
// On threads, each adds what it has scanned to scanned, and thread 0 shows the sum.
struct Pace {
    Progress* progress;         // null: not the thread that shows it
    std::atomic<uint64_t>* scanned;  // null: on one thread, where the scanner's offset tells
    uint64_t size;
    int pass;
    uint64_t last;                   // the offset at the last update
    int passes = 2;

    void update(const Scanner& scanner)
    {
        uint64_t offset = scanOffset(scanner);
        uint64_t done = offset;
        if (scanned) {
            done = (*scanned += offset > last ? offset - last : 0);
            last = offset;
        }
        if (progress && size > 0)
            progress->update((pass + std::min(1.0, double(done) / double(size))) / passes);
    }
};

// Reads the statements from the cursor into record, up to the first whose token starts at or after
// stop (UINT64_MAX: all): each by the fast path where the settings allow and it can, else by the
// exact rules. False when the pass fails or the record stops it. A chunk's filling on threads
// (fastVertices) stops too at a vertex line that the fast path leaves: the counting pass skips such
// a line whole where the filling pass reads on after its numbers, so that the two could read the
// rest of the chunk apart.
template <typename Record>
bool readStatements(Scanner* scanner, Record* record, uint64_t stop, const ReadSettings& settings, Pace* pace,
                    bool fastVertices = false)
{
    char token[kLineSize];
    for (;;) {
        while (!settings.exact && readFast(scanner, record, stop))
            pace->update(*scanner);
        if (stop != UINT64_MAX && tokenOffset(scanner) >= stop)
            return true;
        if (!readToken(scanner, token))
            return true;
        pace->update(*scanner);
        // token[1] is there to look at: the token's second byte or its NUL.
        if ((fastVertices && keywordAt(token, token + 2) == VERTEX_DATA) || !readStatement(scanner, token, record))
            return false;
    }
}

// What the counting pass found, once every statement has been counted: the tables of the library
// lines, and the counts, which must fit their fields.
bool finishCounting(VyrModel* model, const Counts& counts, Libraries* libraries, Error* error);
// Every array at its counted size, zero-filled so that entry 0 and the index kinds a face does not
// give are 0. The group lists' sizes go into capacities, in list order, since the filling pass
// counts each group's triangles again.
void allocateArrays(VyrModel* model, std::vector<uint32_t>* capacities);
// The filling pass on one thread from the cursor to the end, with fill as it stands.
bool fillToEnd(Scanner* scanner, Fill* fill, const ReadSettings& settings, Progress* progress);

// The OBJ file's errors: it cannot be opened (or read to its end, a directory, say), or cannot be
// read twice. Each fills error and returns false.
bool cannotOpen(const char* path, Error* error);
bool failToOpen(OpenResult opened, const char* path, Error* error);
bool readToEnd(const Scanner& scanner, const char* path, Error* error);

} // namespace vyr

#endif

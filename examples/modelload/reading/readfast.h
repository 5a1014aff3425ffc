// The OBJ reader's fast path (readfast.cpp): the entry points the passes read the common lines
// through.
#ifndef VYR_READFAST_H
#define VYR_READFAST_H

#include "passes.h"
#include "scan.h"

#include <cstdint>

namespace vyr {

// From the cursor, reads the statements of the common, well-formed kinds that lie whole in the
// window (vertex lines, faces of plain corners, comments and other skipped lines) into the pass's
// record, exactly as the exact rules would, and stops at the first one it cannot prove it reads
// alike, leaving the cursor at its token or at the window end. Naming lines are always left to the
// exact rules. A statement whose token starts at or after offset stop is not read. True when it
// paused for its caller to show progress, and is to be called again.
bool readFast(Scanner* scanner, Counts* counts, uint64_t stop);
bool readFast(Scanner* scanner, Fill* fill, uint64_t stop);
bool readFast(Scanner* scanner, OnePass* pass, uint64_t stop);
// The statement at the cursor when it is the input's last, read as readFast reads statements into
// the one pass: that stops short of the input's end, which it cannot tell from the window's, and of
// a last line without its line end. False when not.
bool readOnceLastLine(Scanner* scanner, OnePass* pass);
// The offset past the line end of the statement at the cursor when it is a vertex line (v, vt or vn
// and a blank) that the counting pass skips whole as one line of the exact rules (short, in the
// window, without a backslash); 0 when it is not.
uint64_t skippedVertexLine(Scanner* scanner);
// The first byte of the statement at the cursor when it is a naming line that both passes read
// whole (short, in the window, without a backslash); 0 when it is not.
char wholeNamingLine(Scanner* scanner);

} // namespace vyr

#endif

// What the JavaScript module calls: loading with the caller's files, the GPU arrays' parts, the
// model as a description, and writing back to text. Everything else it calls is vyr.h itself. The files and
// the messages stay on the JavaScript side, reached through the hooks below.
#include "description.h"
#include "vyr.h"

#include <emscripten.h>

#include <fcntl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// The hooks of the module's JavaScript (vyr.js sets them on the module): a file of the call's
// map by path (its handle, 0 when there is none), a read from it, its end, and a message.
EM_JS(int, jsOpenFile, (const char* path), { return Module.vyrOpenFile(UTF8ToString(path)); });
EM_JS(size_t, jsReadFile, (int handle, char* buffer, size_t size),
      { return Module.vyrReadFile(handle, buffer, size); });
EM_JS(void, jsCloseFile, (int handle), { Module.vyrCloseFile(handle); });
EM_JS(void, jsMessage, (const char* line), { Module.vyrMessage(UTF8ToString(line)); });

namespace {

void* openFile(const char* path, void*)
{
    intptr_t handle = jsOpenFile(path);
    return handle ? reinterpret_cast<void*>(handle) : nullptr;
}

size_t readFile(void* handle, char* buffer, size_t size, void*)
{
    return jsReadFile(static_cast<int>(reinterpret_cast<intptr_t>(handle)), buffer, size);
}

void closeFile(void* handle, void*)
{
    jsCloseFile(static_cast<int>(reinterpret_cast<intptr_t>(handle)));
}

void message(const char* line, void*)
{
    jsMessage(line);
}

const VyrFileAccess jsFiles = {openFile, readFile, closeFile, nullptr};

} // namespace

extern "C" {

// The writer asks the system to start writing long files to disk early; the module's file system is
// memory, with nothing to write back, and Emscripten's C library has no such call.
int sync_file_range(int, off_t, off_t, unsigned int)
{
    return 0;
}

// Reads the OBJ file at path (the key of the caller's map) and the libraries it names through the
// module's file hooks, warnings to its message hook. NULL and *error (malloc'ed) on failure.
EMSCRIPTEN_KEEPALIVE VyrModel* vyrwebLoad(const char* path, uint32_t flags, char** error)
{
    VyrLoadOptions options = vyrDefaultLoadOptions();
    options.flags = flags;
    options.messagehandler = message;
    options.access = &jsFiles;
    return vyrLoadOBJWith(path, &options, error);
}

// Writes the model as OBJ (and MTL) files into the module's own file system, warnings to the
// message hook; false and *error on failure.
EMSCRIPTEN_KEEPALIVE bool vyrwebSave(VyrModel* model, const char* path, VyrMode mode, char** error)
{
    VyrSaveOptions options = vyrDefaultSaveOptions();
    options.messagehandler = message;
    return vyrSaveOBJWith(model, path, mode, &options, error);
}

// The operations without options report where the process-wide handler says: the message hook,
// which hands each line to the JavaScript call in progress.
EMSCRIPTEN_KEEPALIVE void vyrwebStart(void)
{
    vyrSetMessageHandler(message, nullptr);
}

// The model's description (description.h) as JSON text; the caller frees it.
EMSCRIPTEN_KEEPALIVE char* vyrwebDescribe(const VyrModel* model)
{
    return strdup(describedText(describeModel(model->filepath, *model), -1).c_str());
}

// Array which of vyrGpuArrays's record (0 positions, 1 normals, 2 texture coordinates, 3 colours,
// 4 indices, 5 draws as VyrGpuDraw records of six words, 6 segments, 7 points): its address, and its
// length in 32-bit words.
EMSCRIPTEN_KEEPALIVE const void* vyrwebGpuArray(const VyrGpuArrays* arrays, int which, uint32_t* length)
{
    const uint32_t vertices = arrays->vertexcount;
    switch (which) {
    case 0: *length = 3 * vertices; return arrays->positions;
    case 1: *length = arrays->normals ? 3 * vertices : 0; return arrays->normals;
    case 2: *length = arrays->uvs ? 2 * vertices : 0; return arrays->uvs;
    case 3: *length = arrays->colors ? 3 * vertices : 0; return arrays->colors;
    case 4: *length = arrays->indexcount; return arrays->indices;
    case 5: *length = arrays->drawcount * uint32_t(sizeof(VyrGpuDraw) / sizeof(uint32_t)); return arrays->draws;
    case 6: *length = 2 * arrays->segmentcount; return arrays->segments;
    default: *length = arrays->pointcount; return arrays->points;
    }
}

// The mode of a word or words of the library's modes (vyrParseMode), 0 for any other.
EMSCRIPTEN_KEEPALIVE VyrMode vyrwebModeBit(const char* word)
{
    bool known = false;
    VyrMode mode = vyrParseMode(word, &known);
    return known ? mode : 0;
}

} // extern "C"

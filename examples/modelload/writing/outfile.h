// The writers' output file: replaced atomically once whole, written by a thread of its own.
#ifndef VYR_OUTFILE_H
#define VYR_OUTFILE_H

#include "base.h"

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct stat;

namespace vyr {

// Tests set this to take the way of a file system that refuses unnamed files (O_TMPFILE).
extern bool writeWithoutUnnamedFiles;

// Room that any one line of numbers formatted in one piece fits into: a keyword and three floats of
// at most 47 bytes each (FLT_MAX has 39 digits), a face, or a keyword and one double.
constexpr size_t kLineRoom = 512;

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
    bool open(Error* error);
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
    bool finish(Error* error);
    // Gives the file its name; allocates nothing, so that no file is left half replaced.
    bool commit(Error* error);

private:
    enum Kind { IN_PLACE, UNNAMED, NAMED };
    void flush();
    bool openUnnamed(const std::string& directory, const struct stat* replaced);
    bool openNamed(const struct stat* replaced);
    int linkAs(const char* name);
    bool closeFile();
    bool failWrite(Error* error, int code);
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

} // namespace vyr

#endif

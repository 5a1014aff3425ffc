// Writing a model as OBJ text with its MTL file beside it.
#include "internal.h"

#include <cerrno>
#include <clocale>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <locale.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const objOpenFailure = "vyrWriteOBJ() failed: can't open file \"%s\" to write.\n";
const char* const mtlOpenFailure = "vyrWriteMTL() failed: can't open file \"%s\".\n";

const char* const headerTail = "#  \n"
                               "#  VYR library\n"
                               "#  vyr\n"
                               "#  See README.md of the vyr library\n"
                               "#  MIT License\n";

// Numbers must read back the same whatever locale the calling program chose, so "%f" always writes
// a point while a writer runs.
class CNumericLocale {
public:
    CNumericLocale() : c_(newlocale(LC_NUMERIC_MASK, "C", (locale_t)0)), saved_(c_ ? uselocale(c_) : 0) {}
    ~CNumericLocale()
    {
        if (c_) {
            uselocale(saved_);
            freelocale(c_);
        }
    }
    CNumericLocale(const CNumericLocale&) = delete;
    CNumericLocale& operator=(const CNumericLocale&) = delete;

private:
    locale_t c_;
    locale_t saved_;
};

// A file that replaces its target only once every byte is written, flushed and closed: the text
// goes to a new file in the target's directory, renamed over the target by commit(). A target that
// exists but is not a regular file (a device, a pipe) cannot be replaced and is written in place.
class OutputFile {
public:
    OutputFile(const char* function, const char* openFailure, const char* path)
        : function_(function), openFailure_(openFailure), path_(path), target_(path)
    {
    }
    ~OutputFile() { discard(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool open(vyr::Error* error);
    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool finish(vyr::Error* error);
    bool commit(vyr::Error* error);

private:
    bool failWrite(vyr::Error* error, int code);
    void discard();

    const char* function_;
    const char* openFailure_; // the message format, with the path as its one argument
    std::string path_;   // as the caller gave it, for messages
    std::string target_; // where the text ends up: a symbolic link is followed to its file
    std::string temporary_;
    FILE* file_ = nullptr;
    int writeErrno_ = 0;
};

bool OutputFile::open(vyr::Error* error)
{
    struct stat status;
    if (lstat(target_.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
        if (char* resolved = realpath(target_.c_str(), nullptr)) {
            target_ = resolved;
            std::free(resolved);
        }
    bool exists = stat(target_.c_str(), &status) == 0;
    // Renaming needs only the directory's permission: without this, a file the caller may not write
    // would be replaced all the same.
    if (exists && access(target_.c_str(), W_OK) != 0) {
        vyr::fail(error, stderr, openFailure_, path_.c_str());
        return false;
    }
    if (exists && !S_ISREG(status.st_mode)) {
        file_ = std::fopen(target_.c_str(), "w");
    } else {
        // O_EXCL so that a name some other program holds is never written into. A new file gets the
        // permissions that fopen would give it, a replacement those of the file it replaces.
        // A short name of its own, so that a target name near the system's limit still fits.
        std::string prefix = vyr::directoryOf(target_.c_str()) + ".vyr" + std::to_string(getpid()) + "-";
        for (unsigned attempt = 0; attempt < 100 && !file_; attempt++) {
            std::string name = prefix + std::to_string(attempt) + ".tmp";
            int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 && errno == EEXIST)
                continue;
            if (fd < 0)
                break;
            if (exists)
                fchmod(fd, status.st_mode & 07777);
            file_ = fdopen(fd, "w");
            if (!file_) {
                close(fd);
                unlink(name.c_str());
                break;
            }
            temporary_ = name;
        }
    }
    if (file_)
        return true;
    vyr::fail(error, stderr, openFailure_, path_.c_str());
    return false;
}

void OutputFile::print(const char* format, ...)
{
    if (writeErrno_ != 0)
        return;
    va_list args;
    va_start(args, format);
    if (std::vfprintf(file_, format, args) < 0)
        writeErrno_ = errno ? errno : EIO;
    va_end(args);
}

bool OutputFile::failWrite(vyr::Error* error, int code)
{
    vyr::fail(error, stderr, "%s() failed: can't write file \"%s\": %s.\n", function_, path_.c_str(),
              std::strerror(code));
    discard();
    return false;
}

// Flushes and closes; a write error anywhere, also one the system reports only now, fails here.
bool OutputFile::finish(vyr::Error* error)
{
    if (writeErrno_ == 0 && std::fflush(file_) != 0)
        writeErrno_ = errno;
    if (writeErrno_ == 0 && !temporary_.empty() && fsync(fileno(file_)) != 0)
        writeErrno_ = errno;
    int closed = std::fclose(file_);
    file_ = nullptr;
    if (writeErrno_ == 0 && closed != 0)
        writeErrno_ = errno;
    return writeErrno_ == 0 || failWrite(error, writeErrno_);
}

bool OutputFile::commit(vyr::Error* error)
{
    if (temporary_.empty())
        return true;
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0)
        return failWrite(error, errno);
    temporary_.clear();
    return true;
}

void OutputFile::discard()
{
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
    if (!temporary_.empty())
        unlink(temporary_.c_str());
    temporary_.clear();
}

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

// Writes the whole material file; it replaces the old one only when the caller commits it.
bool writeMaterials(VyrModel* model, OutputFile& out, vyr::Error* error)
{
    if (!out.open(error))
        return false;
    out.print("#  \n#  Wavefront MTL generated by VYR library\n%s#  \n\n", headerTail);
    for (uint32_t i = 0; i < model->materialcount; i++) {
        const VyrMaterial& material = model->materials[i];
        out.print("newmtl %s\n", material.name);
        out.print("Ka %f %f %f\n", material.ambient[0], material.ambient[1], material.ambient[2]);
        out.print("Kd %f %f %f\n", material.diffuse[0], material.diffuse[1], material.diffuse[2]);
        out.print("Ks %f %f %f\n", material.specular[0], material.specular[1], material.specular[2]);
        out.print("Ns %f\n", material.shininess / 128.0 * 1000.0);
        out.print("\n");
    }
    return out.finish(error);
}

const char* const kModeWarnings[7] = {
    "vyrWriteOBJ() warning: flat normal output requested with no facet normals defined.\n",
    "vyrWriteOBJ() warning: smooth normal output requested with no normals defined.\n",
    "vyrWriteOBJ() warning: texture coordinate output requested with no texture coordinates defined.\n",
    "vyrWriteOBJ() warning: flat normal output requested and smooth normal output requested (using smooth).\n",
    "vyrWriteOBJ() warning: color output requested with no colors (materials) defined.\n",
    "vyrWriteOBJ() warning: material output requested with no materials defined.\n",
    "vyrWriteOBJ() warning: color and material output requested outputting only materials.\n",
};

void printVectors(OutputFile& out, const char* comment, const char* line, const float* vectors,
                  uint32_t count)
{
    out.print("\n# %u %s\n", count, comment);
    for (uint32_t k = 1; k <= count; k++)
        out.print(line, vectors[3 * k], vectors[3 * k + 1], vectors[3 * k + 2]);
}

void printFace(OutputFile& out, const VyrTriangle& t, VyrMode mode)
{
    const uint32_t* v = t.vertexidx;
    const uint32_t* uv = t.uvidx;
    const uint32_t* n = t.normalidx;
    const uint32_t f = t.facetidx;
    bool textured = mode & VYR_TEXCOORDS;
    if (textured && (mode & VYR_SMOOTH_NORMALS))
        out.print("f %u/%u/%u %u/%u/%u %u/%u/%u\n", v[0], uv[0], n[0], v[1], uv[1], n[1], v[2], uv[2], n[2]);
    else if (textured && (mode & VYR_FLAT_NORMALS))
        out.print("f %u/%u/%u %u/%u/%u %u/%u/%u\n", v[0], uv[0], f, v[1], uv[1], f, v[2], uv[2], f);
    else if (textured)
        out.print("f %u/%u %u/%u %u/%u\n", v[0], uv[0], v[1], uv[1], v[2], uv[2]);
    else if (mode & VYR_SMOOTH_NORMALS)
        out.print("f %u//%u %u//%u %u//%u\n", v[0], n[0], v[1], n[1], v[2], n[2]);
    else if (mode & VYR_FLAT_NORMALS)
        out.print("f %u//%u %u//%u %u//%u\n", v[0], f, v[1], f, v[2], f);
    else
        out.print("f %u %u %u\n", v[0], v[1], v[2]);
}

void printBody(VyrModel* model, OutputFile& out, VyrMode mode)
{
    printVectors(out, "vertices", "v %f %f %f\n", model->vertices, model->vertexcount);
    if (mode & VYR_SMOOTH_NORMALS)
        printVectors(out, "normals", "vn %f %f %f\n", model->normals, model->normalcount);
    else if (mode & VYR_FLAT_NORMALS)
        printVectors(out, "normals", "vn %f %f %f\n", model->facetnorms, model->facetnormcount);
    if (mode & VYR_TEXCOORDS) {
        out.print("\n# %u texcoords\n", model->uvcount);
        for (uint32_t k = 1; k <= model->uvcount; k++)
            out.print("vt %f %f\n", model->uvs[2 * k], model->uvs[2 * k + 1]);
    }
    out.print("\n# %u groups\n# %u faces (triangles)\n\n", model->groupcount, model->trianglecount);
    for (const VyrGroup* group = model->groups; group; group = group->next) {
        // The reader keeps the blank after "g" as part of the name, as every name read from a file
        // begins with one: such a name needs no blank of its own to come back the same.
        bool blankFirst = group->name[0] == ' ' || group->name[0] == '\t';
        out.print("g%s%s\n", blankFirst ? "" : " ", group->name);
        if (mode & VYR_MATERIALS)
            out.print("usemtl %s\n", model->materials[group->material].name);
        for (uint32_t i = 0; i < group->trianglecount; i++)
            printFace(out, model->triangles[group->triangleidx[i]], mode);
        out.print("\n");
    }
}

} // namespace

namespace vyr {

bool writeObj(VyrModel* model, const char* filename, VyrMode mode, Error* error)
{
    VYR_ASSERT(model);
    mode = vyr::reconcileMode(model, mode, kModeWarnings);
    const char* mtlname = nullptr;
    if ((mode & VYR_MATERIALS) && model->mtllib) {
        mtlname = safeMaterialName(model->mtllib);
        if (!mtlname)
            vyr::report(stdout, "vyrWriteOBJ() warning: material library \"%s\" names no file; no mtllib line "
                        "written.\n", model->mtllib);
    }
    CNumericLocale numbers;
    OutputFile out("vyrWriteOBJ", objOpenFailure, filename);
    if (!out.open(error))
        return false;
    out.print("#  \n#  Wavefront OBJ generated by VYR library\n%s#  \n", headerTail);
    std::string mtlpath = mtlname ? materialPath(filename, mtlname) : std::string();
    OutputFile materials("vyrWriteMTL", mtlOpenFailure, mtlpath.c_str());
    if (mtlname) {
        out.print("\nmtllib %s\n\n", mtlname);
        if (!writeMaterials(model, materials, error))
            return false;
    }
    printBody(model, out, mode);
    return out.finish(error) && materials.commit(error) && out.commit(error);
}

bool writeMtl(VyrModel* model, const char* objpath, const char* mtlname, Error* error)
{
    VYR_ASSERT(model);
    const char* name = safeMaterialName(mtlname);
    std::string path = materialPath(objpath, name ? name : mtlname);
    if (!name) {
        fail(error, stderr, mtlOpenFailure, path.c_str());
        return false;
    }
    CNumericLocale numbers;
    OutputFile out("vyrWriteMTL", mtlOpenFailure, path.c_str());
    return writeMaterials(model, out, error) && out.commit(error);
}

} // namespace vyr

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
    vyr::exitOnError(error);
}

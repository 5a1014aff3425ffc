// The block-window readers against a plain reference that applies the same reading rules one
// character at a time on a stream (getc/ungetc), compared model for model, on tricky inputs and on
// generated ones, through windows small enough that tokens and numbers straddle their boundaries.
#include "base.h"
#include "files.h"
#include "readobj.h"
#include "scan.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// ---- The reference reader ----

// A stream that counts the line ends it has handed out, for the range error's line number.
struct Stream {
    // The reference readers take their input through get and unget, except for the byte order
    // mark, so that lineEnds stays in step with the reading position.
    FILE* file;
    uint32_t lineEnds = 0;
    int get()
    {
        int c = std::getc(file);
        lineEnds += c == '\n';
        return c;
    }
    void unget(int c)
    {
        // At the end of the file there is nothing to push back, so callers can hand over whatever
        // get returned without testing it.
        if (c == EOF)
            return;
        // A line end pushed back will be counted again when it is read again.
        lineEnds -= c == '\n';
        std::ungetc(c, file);
    }
};

bool blank(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool digit(int c)
{
    return c >= '0' && c <= '9';
}

// A backslash before a line end (LF or CR LF) continues the line: a blank like the others.
bool continuation(Stream* s)
{
    int next = s->get();
    if (next == '\n')
        return true;
    if (next == '\r') {
        int after = s->get();
        if (after == '\n')
            return true;
        s->unget(after);
    }
    s->unget(next);
    return false;
}

int skipBlank(Stream* s)
{
    for (;;) {
        int c = s->get();
        if (blank(c) || (c == '\\' && continuation(s)))
            continue;
        return c;
    }
}

// The text of a file begins after a UTF-8 byte order mark.
void skipByteOrderMark(FILE* file)
{
    char start[3];
    bool marked = std::fread(start, 1, 3, file) == 3 && std::memcmp(start, "\xef\xbb\xbf", 3) == 0;
    // The seek also clears the end-of-file state that a file shorter than three bytes leaves
    // behind.
    std::fseek(file, marked ? 3 : 0, SEEK_SET);
}

void restart(Stream* s)
{
    // The count of line ends has to start over with the position, or errors of the second pass
    // would give line numbers raised by the whole first pass.
    std::rewind(s->file);
    skipByteOrderMark(s->file);
    s->lineEnds = 0;
}

// A line's text for a group name: without its line end, nor a carriage return before that.
std::string withoutLineEnd(std::string name)
{
    // The size is tested first because size() - 2 would wrap for a shorter name. The last
    // character is then dropped whatever it is: " last line" at the end of a file without a final
    // line end becomes " last lin".
    bool crlf = name.size() >= 2 && name.compare(name.size() - 2, 2, "\r\n") == 0;
    if (!name.empty())
        name.pop_back();
    if (crlf)
        name.pop_back();
    return name;
}

// Returns false only when nothing but blanks is left. A word is handed out in pieces of at most
// 127 characters, so one of 200 gives tokens of 127 and 73.
bool token(Stream* s, std::string* text)
{
    text->clear();
    int c = skipBlank(s);
    while (c != EOF && !blank(c)) {
        text->push_back(static_cast<char>(c));
        if (text->size() == 127)
            return true;
        c = s->get();
    }
    // The blank goes back because it may be the line end: after a bare usemtl, a following call of
    // line must find that end and not swallow the next line.
    s->unget(c);
    return !text->empty();
}

std::string line(Stream* s)
{
    std::string text;
    int c;
    // Takes at most 127 characters, the line end included. Of a line with 200 left, 73 stay in the
    // stream and are read as further tokens, which is why a long comment can run over into
    // statements.
    while (text.size() < 127 && (c = s->get()) != EOF) {
        text.push_back(static_cast<char>(c));
        if (c == '\n')
            break;
    }
    return text;
}

// The rest of a line, however long.
void wholeLine(Stream* s)
{
    int c;
    while ((c = s->get()) != EOF && c != '\n') {
    }
}

// The keywords that read their whole line since the format was read in full: no statement follows
// them on their line, and norm starts no material.
bool readsWholeLine(const std::string& keyword)
{
    // The match is on the whole word, unlike the tests of first letters in referenceMtl. Without
    // this list Ni would be taken there for a shininess, and norm for a new material.
    static const char* const keywords[] = {"Ke",     "Tf",     "Ni",    "d",     "Tr",       "illum",    "sharpness",
                                           "Pr",     "Pm",     "Ps",    "Pc",    "Pcr",      "aniso",    "anisor",
                                           "map_Ka", "map_Kd", "map_Ks", "map_Ns", "map_d",  "map_Ke",   "bump",
                                           "map_Bump", "map_bump", "disp", "decal", "norm",   "map_Pr",   "map_Pm",
                                           "map_Ps", "refl"};
    for (const char* known : keywords)
        if (keyword == known)
            return true;
    return false;
}

// The word rule as one formatted scan of two words.
std::string wordName(const std::string& rest)
{
    // The buffers hold 127 characters and a terminator, which is as much as line can return. " two
    // words" gives words, " red" gives red, and a line of blanks gives that text itself, its line
    // end included.
    char first[128], second[128];
    int words = std::sscanf(rest.c_str(), "%127s %127s", first, second);
    return words >= 2 ? second : words == 1 ? first : rest.c_str();
}

bool integer(Stream* s, int64_t* value)
{
    int c = skipBlank(s);
    bool negative = c == '-';
    // A sign is consumed even when no digit follows; only the character after it goes back.
    if (c == '+' || c == '-')
        c = s->get();
    if (!digit(c)) {
        s->unget(c);
        return false;
    }
    // The magnitude stops at INT64_MAX, and the wider type holds that times ten plus a digit. An
    // index such as 99999999999999999999999 thus stays huge and is refused as out of range instead
    // of wrapping to a small one.
    __int128 magnitude = 0;
    for (; digit(c); c = s->get())
        magnitude = std::min<__int128>(magnitude * 10 + (c - '0'), INT64_MAX);
    s->unget(c);
    *value = static_cast<int64_t>(negative ? -magnitude : magnitude);
    return true;
}

// Collects the decimal syntax itself and gives strtof only that text, since strtof alone would
// also take hexadecimal, inf and nan. From 0x1p3 it reads 0 and leaves x1p3; from inf it reads
// nothing.
bool number(Stream* s, float* value)
{
    std::string text;
    int c = skipBlank(s);
    if (c == '+' || c == '-') {
        text.push_back(static_cast<char>(c));
        c = s->get();
    }
    bool digits = false;
    for (; digit(c); c = s->get(), digits = true)
        text.push_back(static_cast<char>(c));
    if (c == '.') {
        text.push_back('.');
        for (c = s->get(); digit(c); c = s->get(), digits = true)
            text.push_back(static_cast<char>(c));
    }
    // One digit on either side of the point is enough: 7. and .5 are numbers, while a lone sign or
    // point is not. What was read up to here stays consumed.
    if (!digits) {
        s->unget(c);
        return false;
    }
    if (c == 'e' || c == 'E') {
        text.push_back('e');
        c = s->get();
        if (c == '+' || c == '-') {
            text.push_back(static_cast<char>(c));
            c = s->get();
        }
        // An exponent without digits spoils the number: 1e is consumed, *value keeps what it held,
        // and the caller stops reading that entry.
        if (!digit(c)) {
            s->unget(c);
            return false;
        }
        for (; digit(c); c = s->get())
            text.push_back(static_cast<char>(c));
    }
    s->unget(c);
    *value = std::strtof(text.c_str(), nullptr);
    return true;
}

bool expect(Stream* s, char wanted)
{
    int c = s->get();
    if (c == wanted)
        return true;
    s->unget(c);
    return false;
}

// After a slash, a blank or the end leaves the place empty.
bool emptyAhead(Stream* s)
{
    // Looks without taking. integer skips blanks, so without this test the texture place of 1/ in
    // "1/ 2/" would be filled with the 2 of the next corner.
    int c = s->get();
    s->unget(c);
    return c == EOF || blank(c);
}

using Opener = std::function<FILE*(const std::string& path)>;

// open decides where files come from, memory or disk. error keeps the message in the words the
// reader under test must use, since the two are compared as text.
struct Reference {
    Opener open;
    std::string error;
};

void defaults(VyrMaterial* m)
{
    // These show in dump for whatever a library leaves unset, so they have to equal the defaults
    // of the reader under test.
    const float diffuse[4] = {0.8f, 0.8f, 0.8f, 1}, ambient[4] = {0.2f, 0.2f, 0.2f, 1}, specular[4] = {0, 0, 0, 1};
    std::memcpy(m->diffuse, diffuse, sizeof diffuse);
    std::memcpy(m->ambient, ambient, sizeof ambient);
    std::memcpy(m->specular, specular, sizeof specular);
    m->shininess = 65;
}

// Reads the library twice, first to count the materials and then to fill them. On success the new
// table replaces the model's; if the file can't be opened, the old table stays and the error is
// set.
bool referenceMtl(Reference* ref, VyrModel* model, const std::string& name)
{
    char* directory = vyrPathDirectory(model->filepath);
    // No slash is added between the two parts, so the directory has to bring its own.
    std::string path = directory + name;
    std::free(directory);
    FILE* file = ref->open(path);
    if (!file) {
        ref->error = "vyrReadMTL() failed: can't open material file \"" + path + "\".\n";
        return false;
    }
    Stream s{file};
    skipByteOrderMark(file);
    std::string t;
    // Starts at 1 for the material "default", which takes what comes before the first newmtl.
    uint32_t count = 1;
    while (token(&s, &t)) {
        wholeLine(&s);
        // The rest of the line was dropped, so a newmtl counts only as the first word of its line.
        // The second pass can meet more of them, for instance behind the three numbers of a Kd.
        count += t[0] == 'n' && !readsWholeLine(t);
    }
    restart(&s);
    // A later mtllib replaces the materials of an earlier one and does not add to them.
    for (uint32_t i = 0; i < model->materialcount; i++)
        std::free(model->materials[i].name);
    std::free(model->materials);
    model->materialcount = count;
    model->materials = static_cast<VyrMaterial*>(std::calloc(count, sizeof(VyrMaterial)));
    for (uint32_t i = 0; i < count; i++)
        defaults(&model->materials[i]);
    model->materials[0].name = vyr::copyString("default");
    // Takes the values that follow a newmtl the counting pass did not count, so that they change
    // no stored material.
    VyrMaterial dropped;
    VyrMaterial* current = &model->materials[0];
    uint32_t named = 0;
    while (token(&s, &t)) {
        if (readsWholeLine(t)) {
            wholeLine(&s);
        } else if (t[0] == 'n') {
            std::string rest = line(&s);
            // Only a line that was cut has a rest to drop. Calling wholeLine after a complete one
            // would swallow the next line.
            if (rest.size() == 127 && rest.back() != '\n')
                wholeLine(&s);
            std::string materialName = wordName(rest);
            named++;
            if (named < count) {
                current = &model->materials[named];
                current->name = vyr::copyString(materialName.c_str());
            } else {
                current = &dropped;
            }
        } else if (t[0] == 'K' && (t[1] == 'a' || t[1] == 'd' || t[1] == 's')) {
            float* colour = t[1] == 'a' ? current->ambient : t[1] == 'd' ? current->diffuse : current->specular;
            // Stops at the first thing that is not a number, and the remaining components keep
            // their values. The rest of the line is not skipped: in "Ka 1 0 0 Ns 250" the Ns is
            // the next token and counts.
            for (int i = 0; i < 3 && number(&s, &colour[i]); i++) {
            }
        } else if (t[0] == 'N') {
            float ns;
            if (number(&s, &ns))
                current->shininess = static_cast<float>(static_cast<float>(ns / 1000.0) * 128.0);
        } else {
            wholeLine(&s);
        }
    }
    std::fclose(file);
    return true;
}

// The position in n is the place number used by resolve and by the arrays of referenceObj. 0 means
// that nothing is stored there, as OBJ indices begin at 1.
struct RefCorner {
    uint32_t n[3] = {0, 0, 0}; // vertex, texture, normal
};

// Reads a corner of the given form ("v", "vt", "vtn", "vn") and returns how many numbers it read;
// resolve turns a number of place p into what is stored, or fails. Slashes that follow the corner
// belong to it; *last is set when something other than a blank follows them.
int corner(Stream* s, const std::string& form, RefCorner* kept, const std::function<bool(int, int64_t, uint32_t*)>& resolve,
           bool* failed, bool* last)
{
    int read = 0;
    int64_t value;
    // Reads the number for one place. False means that no number was there or that resolve refused
    // it; only the second sets *failed. A place that is not read keeps the previous corner's
    // value, so "f 1/1 2 3" gives all three corners texture coordinate 1.
    auto take = [&](int place) {
        if (!integer(s, &value))
            return false;
        read++;
        if (!resolve(place, value, &kept->n[place]))
            *failed = true;
        return !*failed;
    };
    auto places = [&] {
        if (!take(0) || form == "v" || !expect(s, '/') || emptyAhead(s))
            return;
        // In this form the second slash must follow at once: 1//2 fills vertex and normal, while
        // in 1/2 the 2 is left for the next corner.
        if (form == "vn") {
            if (expect(s, '/') && !emptyAhead(s))
                take(2);
            return;
        }
        if (!take(1) || form == "vt" || !expect(s, '/') || emptyAhead(s))
            return;
        take(2);
    };
    places();
    // With "1/x" in form v, the slash is taken, x follows, and the face ends with this corner.
    // With "1/ 2" a blank follows, so the face goes on.
    if (read > 0 && !*failed && expect(s, '/')) {
        while (expect(s, '/')) {
        }
        *last = !emptyAhead(s);
    }
    return read;
}

// Reads the file twice: the counting pass sizes the arrays and loads the material library, the
// filling pass stores the data. The caller owns the model returned; null means that ref->error is
// set.
VyrModel* referenceObj(Reference* ref, const std::string& path)
{
    FILE* file = ref->open(path);
    if (!file) {
        ref->error = "vyrReadOBJ() failed: can't open data file \"" + path + "\".\n";
        return nullptr;
    }
    VyrModel* model = static_cast<VyrModel*>(std::calloc(1, sizeof(VyrModel)));
    model->filepath = vyr::copyString(path.c_str());
    // Error returns after this point go through here, so that the model and the file are released
    // together.
    auto fail = [&](const std::string& message) {
        ref->error = message;
        vyrFreeModel(model);
        std::fclose(file);
        return nullptr;
    };
    Stream s{file};
    skipByteOrderMark(file);
    std::string t;
    // While counting, the totals that indices are checked against are not yet known, so each
    // number is accepted.
    auto noCheck = [](int, int64_t, uint32_t*) { return true; };
    // Reads a face after its f token, calling made for each triangle of its fan.
    auto face = [&](const std::function<bool(int, int64_t, uint32_t*)>& resolve,
                    const std::function<void(const RefCorner&, const RefCorner&, const RefCorner&)>& made) {
        // The first corner's token settles the form for the whole face. Three numbers are tried
        // before two, because 1/2/3 would match the shorter pattern as well.
        std::string first;
        token(&s, &first);
        std::string form = first.find("//") != std::string::npos ? "vn" : "v";
        int a, b, c;
        if (form == "v" && std::sscanf(first.c_str(), "%d/%d/%d", &a, &b, &c) == 3)
            form = "vtn";
        else if (form == "v" && std::sscanf(first.c_str(), "%d/%d", &a, &b) == 2)
            form = "vt";
        // The first corner, read from its token through a stream of its own.
        FILE* cornerFile = fmemopen(const_cast<char*>(first.c_str()), first.size() + 1, "r");
        Stream cornerStream{cornerFile};
        bool failed = false, last = false;
        RefCorner kept;
        corner(&cornerStream, form, &kept, resolve, &failed, &last);
        // The token's stream ends with the token, so what it found behind the corner says nothing
        // about the rest of the face: "f 1/x 2/ 1" still goes on to 2.
        last = false;
        std::fclose(cornerFile);
        // A place of the form that no number has filled holds 0, refused like a number read.
        const bool given[3] = {true, form == "vt" || form == "vtn", form == "vn" || form == "vtn"};
        // A bare f has no vertex number, so place 0 is resolved as index 0 and refused in the
        // filling pass. In "1//" the normal is refused the same way if the file has normals, and
        // stays 0 if it has none.
        for (int place = 0; place < 3 && !failed; place++)
            if (given[place] && kept.n[place] == 0 && !resolve(place, 0, &kept.n[place]))
                failed = true;
        RefCorner hub = kept;
        // Corners two and three may be missing. A corner without numbers leaves kept as it was, so
        // "f 1" makes the triangle 1 1 1.
        if (!failed)
            corner(&s, form, &kept, resolve, &failed, &last);
        RefCorner second = kept;
        if (!failed && !last)
            corner(&s, form, &kept, resolve, &failed, &last);
        if (failed)
            return false;
        made(hub, second, kept);
        // Each further corner makes a triangle with the hub and the corner before it: f 1 2 3 4
        // gives 1 2 3 and 1 3 4. The first corner without a number ends the face.
        while (!last) {
            RefCorner previous = kept;
            if (corner(&s, form, &kept, resolve, &failed, &last) == 0)
                return true;
            if (failed)
                return false;
            made(hub, previous, kept);
        }
        return true;
    };

    // Counting pass.
    VyrGroup* group = vyrObtainGroup(model, "default");
    uint32_t counts[3] = {0, 0, 0}; // v, vt, vn
    uint32_t triangles = 0;
    while (token(&s, &t)) {
        // Only the second letter is looked at, so vtx counts as vt, while vp or vq ends the
        // reading with an error. The line is then dropped, although the filling pass reads on
        // behind the numbers of a data line.
        if (t[0] == 'v') {
            if (t[1] == '\0')
                counts[0]++;
            else if (t[1] == 't')
                counts[1]++;
            else if (t[1] == 'n')
                counts[2]++;
            else
                return fail("vyrFirstPass(): Unknown token \"" + std::string(t.c_str()) + "\".\n");
            line(&s);
        } else if (t[0] == 'f') {
            face(noCheck, [&](const RefCorner&, const RefCorner&, const RefCorner&) {
                triangles++;
                group->trianglecount++;
            });
        } else if (t[0] == 'g') {
            group = vyrObtainGroup(model, withoutLineEnd(line(&s)).c_str());
        } else if (t[0] == 'm') {
            // The library is read during counting, so that a usemtl in the filling pass finds its
            // material even if it stands before the mtllib line. With several mtllib lines the
            // last one counts.
            std::string name = wordName(line(&s));
            std::free(model->mtllib);
            model->mtllib = vyr::copyString(name.c_str());
            if (!referenceMtl(ref, model, name))
                return fail(ref->error);
        } else {
            line(&s);
        }
    }
    model->vertexcount = counts[0];
    model->uvcount = counts[1];
    model->normalcount = counts[2];
    model->trianglecount = triangles;
    // One entry more than counted, as entry 0 stays unused. The other two arrays remain null when
    // the file has no such lines, and resolve relies on that.
    model->vertices = static_cast<float*>(std::calloc(counts[0] + 1, 3 * sizeof(float)));
    if (counts[1])
        model->uvs = static_cast<float*>(std::calloc(counts[1] + 1, 2 * sizeof(float)));
    if (counts[2])
        model->normals = static_cast<float*>(std::calloc(counts[2] + 1, 3 * sizeof(float)));
    model->triangles = static_cast<VyrTriangle*>(std::calloc(triangles, sizeof(VyrTriangle)));
    // Keeps the number of faces counted for each group, because trianglecount is set to 0 and then
    // serves as the fill position.
    std::map<VyrGroup*, uint32_t> room;
    for (VyrGroup* g = model->groups; g; g = g->next) {
        room[g] = g->trianglecount;
        g->triangleidx = static_cast<uint32_t*>(std::calloc(g->trianglecount, sizeof(uint32_t)));
        g->trianglecount = 0;
    }

    // Filling pass. Each stored face is in the material and object current when it is read; the
    // object table has "" first where faces come before the first o line.
    restart(&s);
    group = vyrLookupGroup(model, "default");
    uint32_t material = 0, stored = 0, object = 0;
    std::vector<VyrRun> faceMaterials, faceObjects;
    std::vector<std::string> objects;
    // Entries met so far, which negative indices count back from.
    uint32_t seen[3] = {0, 0, 0};
    float* arrays[3] = {model->vertices, model->uvs, model->normals};
    const int sizes[3] = {3, 2, 3};
    const char* kinds[3] = {"vertex", "texture coordinate", "normal"};
    auto resolve = [&](int place, int64_t n, uint32_t* out) {
        // Without an array for this place, any number is accepted and stored as 0.
        if (!arrays[place]) {
            *out = 0;
            return true;
        }
        // With 3 vertices read, -1 gives 3 + 1 - 1 = 3, the latest one. A positive index is
        // checked against the whole file's count, so it may name an entry that comes later. The
        // message quotes the number as written, not as resolved.
        int64_t index = n < 0 ? seen[place] + 1 + n : n;
        if (index < 1 || index > counts[place]) {
            ref->error = "vyrReadOBJ() failed: \"" + path + "\", line " + std::to_string(s.lineEnds + 1) + ": " +
                         kinds[place] + " index " + std::to_string(n) + " out of range 1 to " +
                         std::to_string(counts[place]) + ".\n";
            return false;
        }
        *out = static_cast<uint32_t>(index);
        return true;
    };
    auto store = [&](const RefCorner& a, const RefCorner& b, const RefCorner& c) {
        // This pass can meet faces the counting pass skipped, such as one behind the numbers of a
        // v line. Those that no longer fit in the model or their group are dropped.
        if (stored == triangles || group->trianglecount == room[group])
            return;
        const RefCorner* corners[3] = {&a, &b, &c};
        for (int k = 0; k < 3; k++) {
            model->triangles[stored].vertexidx[k] = corners[k]->n[0];
            model->triangles[stored].uvidx[k] = corners[k]->n[1];
            model->triangles[stored].normalidx[k] = corners[k]->n[2];
        }
        faceMaterials.push_back({stored, material});
        faceObjects.push_back({stored, object});
        group->triangleidx[group->trianglecount++] = stored++;
    };
    while (token(&s, &t)) {
        int place = t[0] != 'v' ? -1 : t[1] == '\0' ? 0 : t[1] == 't' ? 1 : t[1] == 'n' ? 2 : -1;
        if (place >= 0) {
            float ignored[3];
            // Entries beyond the count are read into ignored to keep the stream in step. They
            // still raise seen, so they shift later negative indices.
            float* entry = seen[place] < counts[place] ? arrays[place] + (seen[place] + 1) * sizes[place] : ignored;
            seen[place]++;
            for (int i = 0; i < sizes[place] && number(&s, &entry[i]); i++) {
            }
        } else if (t[0] == 'f') {
            if (!face(resolve, store))
                return fail(ref->error);
        } else if (t[0] == 'g') {
            // A group name met only in this pass has no group, and the current one stays. A group
            // that is found takes over the current material, which a later usemtl replaces.
            if (VyrGroup* found = vyrLookupGroup(model, withoutLineEnd(line(&s)).c_str())) {
                group = found;
                group->material = material;
            }
        } else if (t[0] == 'u') {
            material = vyrFindMaterial(model, wordName(line(&s)).c_str());
            group->material = material;
        } else if (t == "o") {
            std::string name = line(&s).c_str();
            // The line still has the blank behind the keyword and its line end. Blanks within the
            // name are kept.
            name.erase(0, std::find_if(name.begin(), name.end(), [](char c) { return !blank(c); }) - name.begin());
            while (!name.empty() && blank(name.back()))
                name.pop_back();
            // Faces stored before the first o line already carry object 0, so that number has to
            // belong to the nameless object.
            if (objects.empty() && stored > 0)
                objects.push_back("");
            // A name that returns gets its old number: floor, wall, floor gives 0, 1, 0.
            object = static_cast<uint32_t>(std::find(objects.begin(), objects.end(), name) - objects.begin());
            if (object == objects.size())
                objects.push_back(name);
        } else {
            line(&s);
        }
    }
    model->trianglecount = stored;
    // A run for every face, as vyrTriangleMaterial and vyrTriangleObject read runs.
    auto copyRuns = [](const std::vector<VyrRun>& runs, VyrRun** array, uint32_t* count) {
        *count = static_cast<uint32_t>(runs.size());
        *array = static_cast<VyrRun*>(std::calloc(runs.size() + 1, sizeof(VyrRun)));
        std::copy(runs.begin(), runs.end(), *array);
    };
    // The reader under test may group its runs differently: dump asks for the material and object
    // of each triangle and never prints the runs.
    copyRuns(faceMaterials, &model->materialruns, &model->materialruncount);
    copyRuns(faceObjects, &model->objectruns, &model->objectruncount);
    if (!objects.empty()) {
        model->objectcount = static_cast<uint32_t>(objects.size());
        model->objects = static_cast<char**>(std::calloc(objects.size(), sizeof(char*)));
        for (size_t o = 0; o < objects.size(); o++)
            model->objects[o] = vyr::copyString(objects[o].c_str());
    }
    std::fclose(file);
    return model;
}

// ---- Comparison ----

std::string floats(const float* array, size_t n)
{
    std::string text;
    char one[32];
    for (size_t i = 0; i < n; i++) {
        // %a writes the exact value in hexadecimal, so a difference in the last bit or between 0
        // and -0 shows in the text.
        std::snprintf(one, sizeof one, " %a", array[i]);
        text += one;
    }
    return text;
}

// Everything a model holds, entry 0 of the vector arrays included.
std::string dump(const VyrModel* m)
{
    // Models are compared as text, so that a failed comparison shows where they differ. Names
    // stand in brackets to make their blanks visible.
    if (!m)
        return "(none)";
    std::string text = std::string("mtllib ") + (m->mtllib ? m->mtllib : "(null)") + "\n";
    text += "v " + std::to_string(m->vertexcount) + floats(m->vertices, (m->vertexcount + 1) * 3) + "\n";
    text += "vt " + std::to_string(m->uvcount) + (m->uvs ? floats(m->uvs, (m->uvcount + 1) * 2) : " (null)") + "\n";
    text += "vn " + std::to_string(m->normalcount) + (m->normals ? floats(m->normals, (m->normalcount + 1) * 3) : " (null)") +
            "\n";
    text += "facets " + std::to_string(m->facetnormcount) + (m->facetnorms ? " array" : "") + "\n";
    for (uint32_t i = 0; i < m->trianglecount; i++) {
        const VyrTriangle& t = m->triangles[i];
        text += "t";
        for (int c = 0; c < 3; c++)
            text += " " + std::to_string(t.vertexidx[c]) + "/" + std::to_string(t.uvidx[c]) + "/" +
                    std::to_string(t.normalidx[c]);
        text += " " + std::to_string(t.facetidx) + "\n";
    }
    text += "groups " + std::to_string(m->groupcount) + "\n";
    for (const VyrGroup* g = m->groups; g; g = g->next) {
        text += "g [" + std::string(g->name) + "] " + std::to_string(g->material) + ":";
        for (uint32_t i = 0; i < g->trianglecount; i++)
            text += " " + std::to_string(g->triangleidx[i]);
        text += "\n";
    }
    text += "faces in (material/object):";
    for (uint32_t i = 0; i < m->trianglecount; i++)
        text += " " + std::to_string(vyrTriangleMaterial(m, i)) + "/" + std::to_string(vyrTriangleObject(m, i));
    text += "\nobjects " + std::to_string(m->objectcount) + ":";
    for (uint32_t i = 0; m->objects && i < m->objectcount; i++)
        text += " [" + std::string(m->objects[i]) + "]";
    text += "\nmaterials " + std::to_string(m->materialcount) + "\n";
    for (uint32_t i = 0; i < m->materialcount; i++) {
        const VyrMaterial& mat = m->materials[i];
        text += "m [" + std::string(mat.name ? mat.name : "(null)") + "]" + floats(mat.diffuse, 4) +
                floats(mat.ambient, 4) + floats(mat.specular, 4) + floats(&mat.shininess, 1) + "\n";
    }
    return text;
}

FILE* fileWith(const std::string& bytes)
{
    FILE* file = std::tmpfile();
    // Written by length, so that zero bytes in the input survive. The temporary file vanishes when
    // the reader closes it.
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::rewind(file);
    return file;
}

// What a read left: the model, its notices and its error.
std::string outcome(VyrModel* model, const std::string& notices, const std::string& error)
{
    std::string text = dump(model) + "notices: " + notices + "error: " + error;
    // The model is freed here, and the caller's pointer must not be used afterwards.
    if (model)
        vyrFreeModel(model);
    return text;
}

std::string referenceFromMemory(const std::string& obj, const std::string* mtl)
{
    // Any path other than the OBJ file's opens the same library text, whatever name mtllib gives.
    // Without a library the opener returns null, which leads to the error for a file that can't be
    // opened.
    Reference ref{[&](const std::string& path) { return path == "dir/m.obj" ? fileWith(obj) : mtl ? fileWith(*mtl) : nullptr; }, ""};
    VyrModel* model = nullptr;
    std::string notices = vyrtest::captureStdout([&] { model = referenceObj(&ref, "dir/m.obj"); });
    return outcome(model, notices, ref.error);
}

std::string fastFromMemory(const std::string& obj, const std::string* mtl, size_t blockSize)
{
    const vyr::MemoryFile objFile = {obj.data(), obj.size()};
    const vyr::MemoryFile mtlFile = {mtl ? mtl->data() : nullptr, mtl ? mtl->size() : 0};
    const VyrFileAccess libraries = vyr::textAccess(mtl ? &mtlFile : nullptr);
    const vyr::Files files = {&libraries, &objFile, false};
    vyr::Error error = {};
    VyrModel* model = nullptr;
    std::string notices = vyrtest::captureStdout([&] { model = vyr::readObj("dir/m.obj", files, blockSize, &error); });
    // A model is missing exactly when an error is reported.
    EXPECT_EQ(model == nullptr, error.failed);
    return outcome(model, notices, error.failed ? error.message : "");
}

// A window of 1 puts a boundary between any two characters; the last entry is the reader's own
// size.
const size_t kBlockSizes[] = {1, 2, 3, 4, 5, 7, 64, vyr::kBlockSize};

void compareEverywhere(const std::string& obj, const std::string* mtl)
{
    // The reference does not depend on the block size, so one result serves for all of them.
    std::string expected = referenceFromMemory(obj, mtl);
    for (size_t blockSize : kBlockSizes) {
        SCOPED_TRACE("block size " + std::to_string(blockSize));
        EXPECT_EQ(fastFromMemory(obj, mtl, blockSize), expected);
    }
}

// The first Kd belongs to "default", Ns 250 on the Ka line gives red a shininess of 32, and "two
// words" is stored as words. The Ni line is dropped whole, its newmtl included, so the last Kd
// still changes words.
const char kMtl[] = "Kd 0.1 0.2 0.3\nnewmtl red\nKa 1 0 0 Ns 250\nnewmtl two words\r\nKs 1e-3 .5 -2.\n"
                    "Ni 1.5 newmtl surplus\nKd 9 9 9\n";

TEST(ReaderDifferential, TrickyInputsReadAlikeThroughEveryWindow)
{
    // In the fourth input counting finds 2 vertices, as it drops the rest of the first line. The
    // filling pass meets the f 1 2 3 there and refuses index 3. The input with zero bytes states
    // its length, because a conversion from a plain literal would stop at the first of them.
    const std::string inputs[] = {
        "v 1 2 3\nv 4 5 6\nv 7 8 9\nf 1 2 3\n",
        "v 1.5e+1 -.5 +3.\nv 1e 2 3\nv - 1 2 x\nvt 0x1p3 inf\nvn 1E-45 3.4028235e38 1e39\nf 1/1/1 -1/1/1 1//1\n",
        "# comment\r\nmtllib m.mtl\r\ng  spaced  name \r\nusemtl two words\r\nv 0 0 0\r\nf 1 1 1 1 1\r\ng\n",
        "v 1 2 3 v 4 5 6 f 1 2 3 g a vp 1\nv 0 0 0\ng a\nf 1 2 3 4\ng\n",
        "v 0 0 0\nv 1 1 1\nf 1//2 2 3//1\nf 1/2\n 2/1 1/2/1\nf 1/x 2/ 1\n",
        "f\nv 1 2 3\nf 1\ng last line",
        "v 0 0 0\nf 1 1 1 99999999999999999999999\n",
        "v 0 0 0\nvt 0 0\n\n\nf 1/1 1/1 1/-2\n",
        "# " + std::string(200, 'c') + " vn 1 2 3\nv 1 1 1\n",
        "g " + std::string(300, 'n') + "\nf" + std::string(130, 'x') + "1 1 1\nv 1 2 3\n",
        "v 1 2 3 " + std::string(120, ' ') + "v 9 9 9\nusemtl nothing\nusemtl red\n",
        "mtllib\nusemtl\nv " + std::string(150, '1') + "." + std::string(150, '0') + "1 0 0\n",
        "v 0 0 0\nvq\n",
        std::string("v 1 2 3\0 4\nf 1 1 1\ng a\0b\n", 26),
        // Byte order marks, CR LF, continued lines and empty places.
        "\xef\xbb\xbfv 0 0 0\r\nv 1 0 \\\r\n 2\ng a\r\nf 1/ 2/ 1/\nvt 0 0\nf 1/1/ 2/1/ 1/1/x 2\nf 1//\t2// 1/\n",
        "\xef\xbbv 1 2 3\n\xef\xbb\xbfv 4 5 6\nf 1 2 1 \\",
        "v 1 2 3\nf 1 1 \\\\\n1\nf 1 \\\r1 1\nf \\\n\\\n1 1 1\ng b\\\r\n",
        // A quad folded along its fan's diagonal keeps its fan.
        "v -2.369062 1.025123 4.853892\nv -2.33 1.009498 4.81483\nv -2.369062 1.150123 4.916392\n"
        "v -2.3925 1.103248 4.84608\nf 1 2 3 4\n",
        // usemtl lines after a group's last face, and after the last.
        "mtllib m.mtl\nv 0 0 0\ng a\nf 1 1 1\nusemtl red\ng b\nusemtl nothing\nf 1 1 1\nusemtl red\n",
        "mtllib m.mtl\nv 0 0 0\nf 1 1 1\nusemtl red",
        // An o line before any face, then names again and one without a name.
        "o  floor \nv 0 0 0\nf 1 1 1\no wall\nf 1 1 1\no floor\nf 1 1 1\no\n",
        "v 0 0 0\nf 1 1 1\no wall\nf 1 1 1\n",
    };
    for (const std::string& obj : inputs) {
        SCOPED_TRACE(obj);
        std::string mtl = kMtl;
        compareEverywhere(obj, &mtl);
        // Without a library, inputs with an mtllib line have to fail with the same message in both
        // readers.
        compareEverywhere(obj, nullptr);
    }
}

// Random lines from pieces that exercise the rules: keywords and their look-alikes, numbers of
// every syntax, corners of every form with broken slashes, long tokens and lines, odd white space.
std::string randomText(std::mt19937* random, bool mtl)
{
    auto pick = [&](std::initializer_list<const char*> list) {
        return std::string(list.begin()[(*random)() % list.size()]);
    };
    auto chance = [&](int percent) { return static_cast<int>((*random)() % 100) < percent; };
    auto index = [&]() {
        // Gives -3 to 5, with 1 in place of 0. Those resolve against the six entries of each kind
        // that open the text. Bad indices are rare, about three in a thousand, because one ends
        // the whole read; 4294967297 would become 1 if cut to 32 bits.
        int n = static_cast<int>((*random)() % 9) - 3;
        return (*random)() % 1000 < 3 ? pick({"0", "99", "-40", "4294967297"}) : std::to_string(n == 0 ? 1 : n);
    };
    auto numberText = [&]() {
        return chance(70) ? std::to_string(static_cast<int>((*random)() % 2000) - 1000) + "." +
                                std::to_string((*random)() % 1000) + (chance(20) ? "e-2" : "")
                          : pick({"1e", "-", ".", "+.5", "1e+", "7.", "0x10", "inf", "nan", "-0", "3E2", "1e-40",
                                  "123456789.123456789", "000000000000000000000001"});
    };
    auto blankText = [&]() { return pick({" ", " ", " ", "\t", "  ", " \r", "\v", "\f", " \\\n", "\\\r\n", "\\"}); };
    auto lineEnd = [&]() { return pick({"\n", "\n", "\n", "\r\n", " \n", "\n\n"}); };
    std::string text = chance(5) ? "\xef\xbb\xbf" : "";
    int lines = 5 + static_cast<int>((*random)() % 40);
    if (!mtl)
        for (const char* kind : {"v", "vt", "vn"})
            for (int i = 0; i < 6; i++)
                text += std::string(kind) + " 1 2 3\n";
    for (int i = 0; i < lines; i++) {
        std::string keyword =
            mtl ? pick({"newmtl", "Kd", "Ka", "Ks", "Ke", "Ns", "Ni", "#", "illum", "d", "K", "n", "N"})
                : pick({"v", "vt", "vn", "f", "f", "f", "g", "usemtl", "mtllib", "#", "o", "s", "x", "1", "-", "F"});
        // Kept rare because vp at the start of a line makes the counting pass give up on the whole
        // file.
        if ((*random)() % 500 == 0)
            keyword = mtl ? "Kd" : "vp";
        // The added 100 to 159 letters fall on both sides of the 127 character limit of a token.
        // Words in v are left out, as vkkk would be an unknown token and end the read.
        if (chance(2) && keyword[0] != 'v')
            keyword += std::string(100 + (*random)() % 60, 'k');
        text += keyword;
        int words = static_cast<int>((*random)() % 7);
        for (int w = 0; w < words; w++) {
            text += blankText();
            if (keyword[0] == 'f') {
                std::string form = pick({"v", "v/t", "v/t/n", "v//n", "v/", "/t", "v//", "v/t/", "v/t//", "v/t/n/"});
                // Slashes are copied and each letter becomes an index, so v//n may turn into
                // 2//-1.
                for (char c : form)
                    text += c == '/' ? std::string("/") : index();
            } else if (keyword[0] == 'g' || keyword[0] == 'u' || keyword[0] == 'm' || keyword[0] == 'n') {
                text += pick({"m.mtl", "red", "a", "b", "two", "words", "default", "surplus"});
            } else if (chance(80)) {
                text += numberText();
            } else {
                // vp after the numbers of a data line: only the filling pass meets it.
                text += keyword[0] == 'v' && chance(30) ? "vp"
                                                        : pick({"v", "f", "g", "vn", "vt", "newmtl", "#", "usemtl", "Kd"});
            }
            if (chance(3) && text.back() != 'v')
                text += std::string(100 + (*random)() % 60, 'w');
        }
        // Pads the line around the 127 characters that line takes at once, so the cut may fall
        // near its end.
        if (chance(3))
            text += std::string(120 + (*random)() % 20, ' ');
        text += lineEnd();
    }
    // Often leaves the last line without its line end.
    if (chance(30))
        text.pop_back();
    return text;
}

TEST(ReaderDifferential, GeneratedInputsReadAlikeThroughEveryWindow)
{
    // The fixed seed repeats the same inputs on each run, so a failure can be reproduced.
    std::mt19937 random(20261222);
    for (int i = 0; i < 400; i++) {
        std::string obj = randomText(&random, false);
        std::string mtl = randomText(&random, true);
        SCOPED_TRACE("input " + std::to_string(i) + ":\n" + obj + "\n---- mtl:\n" + mtl);
        // Every tenth input goes without a library.
        compareEverywhere(obj, i % 10 == 9 ? nullptr : &mtl);
        // Stops at the first input that differs, since its trace already prints both texts in
        // full.
        if (HasFailure())
            return;
    }
}

TEST(ReaderDifferential, FilesOnDiskReadAlikeThroughSmallBlocks)
{
    vyrtest::TempDir dir;
    std::string mtlPath = dir.write("m.mtl", kMtl);
    // The g x behind the second vertex is met only by the filling pass, which finds the group
    // because the next line names it too. In the face, -1 stands for vertex 2, giving the
    // triangles 1 2 2 and 1 2 1.
    std::string objPath = dir.write("m.obj", "mtllib m.mtl\nv 1 2 3\r\nv 4 5 6 g x\ng x\nusemtl red\nf 1 2 -1 1\n");
    Reference ref{[](const std::string& path) { return std::fopen(path.c_str(), "r"); }, ""};
    VyrModel* model = nullptr;
    std::string notices = vyrtest::captureStdout([&] { model = referenceObj(&ref, objPath); });
    std::string expected = outcome(model, notices, ref.error);
    for (size_t blockSize : {size_t{1}, size_t{5}, vyr::kBlockSize}) {
        vyr::Error error = {};
        // With a default Files the reader opens the paths itself, so this covers the way from disk
        // that the tests in memory pass by.
        notices = vyrtest::captureStdout([&] { model = vyr::readObj(objPath.c_str(), vyr::Files{}, blockSize, &error); });
        EXPECT_EQ(outcome(model, notices, error.failed ? error.message : ""), expected) << blockSize;
    }
}

} // namespace

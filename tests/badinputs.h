// Bad input of every kind, shared by the suites that read it through the exiting reader and
// through the functions that return their errors.
#ifndef VYR_TEST_BAD_INPUTS_H
#define VYR_TEST_BAD_INPUTS_H

#include <cstring>
#include <string>
#include <vector>

namespace vyrtest {

using namespace std::string_literals;

// Null marks a case that must load, so one field says both whether reading must end the process
// and, if it does, how its message begins. Callers compare the pointer itself with == and must do
// so before they use failure as text, as expectOutcome does, because a string search on null is
// undefined.
constexpr const char* kLoads = nullptr;

// Three vertices and no face, so each case adds the face lines it is about. After this text vertex
// indices 1 to 3 are in range and 4 is the first past the count; counted from the end, -1 is
// vertex 3, -3 is vertex 1 and -4 is the first before the start.
inline const std::string kTriangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";

// Joins times copies with nothing between them, so the text must bring its own separators: " 1 2
// 3" repeated 1000 times gives 3000 corners on one line. With times 0 the result is empty.
inline std::string repeat(const std::string& text, size_t times)
{
    std::string result;
    for (size_t i = 0; i < times; i++)
        result += text;
    return result;
}

// Bytes of every value but the few that begin a keyword, spread by a fixed generator.
inline std::string binaryJunk()
{
    std::string junk;
    uint32_t state = 12345;
    // The loop counts the bytes kept, not those drawn, so the result is exactly 4096 bytes long
    // however many are left out.
    while (junk.size() < 4096) {
        // Unsigned arithmetic wraps modulo 2^32 by definition, so the sequence, and with it the
        // test input, is the same in every run.
        state = state * 1103515245u + 12345u;
        // Bits 16 to 23 are taken because the low bits of such a generator repeat after very short
        // periods.
        char c = static_cast<char>(state >> 16);
        // strchr also finds the zero that ends its string, so byte 0 is left out along with the
        // five letters. The NUL cases in the table cover zero bytes.
        if (!std::strchr("vfgmu", c))
            junk += c;
    }
    return junk;
}

// One row of the table: the files to lay out in an empty directory and the outcome that reading
// model.obj must have. The texts are std::string because some hold zero bytes, which a C string
// would end at.
struct BadInput {
    // Put into the trace of a failing check, so it should tell the case apart from the others.
    const char* what;
    std::string obj;     // model.obj, beside a directory sub/
    std::string mtl;     // m.mtl beside it, written when not empty
    // Compared with the start of the output, so it may be as short as the function's name with its
    // brackets.
    const char* failure; // kLoads, or the function whose one message line ends the process
};

// The reference stays valid until the process ends, so callers can loop over the table without
// copying it.
inline const std::vector<BadInput>& badInputs()
{
    // Built on the first call, so a call made once main runs finds kTriangle ready. Index cases
    // sit on the edges of integer types: 2147483648 is 2^31, one more than INT_MAX, and 4294967297
    // is 2^32 + 1, which would pass as vertex 1 if cut to 32 bits. Texts with zero bytes need the
    // s suffix, since a plain literal would end at the first zero. Where the digit 0 follows \0
    // the literal is split in two, or both would be read as one octal escape.
    static const std::vector<BadInput> cases = {
        // Corner numbers.
        {"index 0", kTriangle + "f 0 1 2\n", "", "vyrReadOBJ()"},
        {"index past the vertex count", kTriangle + "f 1 2 4\n", "", "vyrReadOBJ()"},
        {"texture index past its count", kTriangle + "vt 0 0\nf 1/1 2/1 3/2\n", "", "vyrReadOBJ()"},
        {"normal index past its count", kTriangle + "vn 0 0 1\nf 1//1 2//2 3//1\n", "", "vyrReadOBJ()"},
        {"index past INT_MAX", kTriangle + "f 1 2 2147483648\n", "", "vyrReadOBJ()"},
        {"index that wraps to 1 in 32 bits", kTriangle + "f 1 2 4294967297\n", "", "vyrReadOBJ()"},
        {"index of 300 digits", kTriangle + "f 1 2 " + std::string(300, '9') + "\n", "", "vyrReadOBJ()"},
        {"negative index past the start", kTriangle + "f -1 -2 -4\n", "", "vyrReadOBJ()"},
        {"negative index of 300 digits", kTriangle + "f -1 -2 -" + std::string(300, '9') + "\n", "", "vyrReadOBJ()"},
        {"relative indices", kTriangle + "f -3 -2 -1\nv 1 1 0\nf -3 -2 -1\n", "", kLoads},
        {"index of a kind without an array", kTriangle + "f 1/7/7 2/7/7 3/7/7\n", "", kLoads},
        {"index with 300 leading zeros", kTriangle + "f 1 " + std::string(300, '0') + "2 3\n", "", kLoads},
        // Faces of few or many corners.
        {"face of no corner", kTriangle + "f\n", "", "vyrReadOBJ()"},
        {"face of no corner at the end", kTriangle + "f", "", "vyrReadOBJ()"},
        {"face of no corner before a face", kTriangle + "f\nf 1 2 3\n", "", "vyrReadOBJ()"},
        {"face of one corner", kTriangle + "f 1\n", "", kLoads},
        {"face of two corners", kTriangle + "f 1 2\n", "", kLoads},
        {"face of 3000 corners", kTriangle + "f" + repeat(" 1 2 3", 1000) + "\n", "", kLoads},
        // Long lines, tokens and numbers.
        {"comment of 5000 characters", "#" + std::string(5000, 'c') + "\n" + kTriangle + "f 1 2 3\n", "", kLoads},
        {"comment whose cut-off rest is vp", "# " + std::string(126, 'c') + "vp\n" + kTriangle, "", "vyrFirstPass()"},
        {"group name of 5000 characters", kTriangle + "g " + std::string(5000, 'n') + "\nf 1 2 3\n", "", kLoads},
        {"token of 5000 characters", kTriangle + std::string(5000, 'x') + " 1\nf 1 2 3\n", "", kLoads},
        {"normal keyword of 5000 characters", kTriangle + "vn" + std::string(5000, 'n') + " 0 0 1\nf 1 2 3\n", "", kLoads},
        {"usemtl name of 5000 characters", "mtllib m.mtl\n" + kTriangle + "usemtl " + std::string(5000, 'r') + "\nf 1 2 3\n",
         "newmtl red\n", kLoads},
        {"mtllib name of 5000 characters", "mtllib " + std::string(5000, 'm') + "\n", "", "vyrReadMTL()"},
        {"coordinate of 400 digits", "v " + std::string(400, '7') + " 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "", kLoads},
        {"fraction of 400 digits", "v 0." + std::string(400, '0') + "1 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "", kLoads},
        {"no final line end", kTriangle + "f 1 2 3", "", kLoads},
        {"group line without a line end", kTriangle + "f 1 2 3\ng", "", kLoads},
        // Keywords without arguments.
        {"g alone", kTriangle + "g\nf 1 2 3\ng\n", "", kLoads},
        {"usemtl alone", kTriangle + "usemtl\nf 1 2 3\n", "", kLoads},
        {"usemtl alone with materials", "mtllib m.mtl\nusemtl\n" + kTriangle + "f 1 2 3\n", "newmtl a\n", kLoads},
        {"mtllib alone", "mtllib\n" + kTriangle + "f 1 2 3\n", "", "vyrReadMTL()"},
        {"v alone", "v\n" + kTriangle + "f 1 2 3\n", "", kLoads},
        {"v alone at the end", kTriangle + "f 1 2 3\nv", "", kLoads},
        // Numbers out of the ordinary.
        {"nan and inf", kTriangle + "v nan inf -inf\nvn nan 0 1\nvt inf 0\nf 1/1/1 2/1/1 4/1/1\n", "", kLoads},
        {"1e999 and 1e-999", kTriangle + "v 1e999 -1e999 1e-999\nf 1 2 4\n", "", kLoads},
        {"1e999 in a material", "mtllib m.mtl\n" + kTriangle + "usemtl a\nf 1 2 3\n",
         "newmtl a\nKd 1e999 -1e999 nan\nNs 1e999\n", kLoads},
        // Bytes that are not text.
        {"vertical tabs and form feeds", "v\v0\v0\v0\nv\f1\f0\f0\nv 0 1 0\nf\v1\v2\f3\n", "", kLoads},
        {"NUL bytes", "v 0\0 0 0\nv 1 0 0\nv 0 1 0\ng a\0b\nf 1 2 3\n\0"s, "", kLoads},
        {"UTF-16 with a byte-order mark", "\xff\xfev\0 \0" "0\0 \0" "0\0 \0" "0\0\n\0"s, "", kLoads},
        {"binary junk", binaryJunk(), "", kLoads},
        // Material libraries.
        {"mtllib naming the OBJ file itself", "mtllib model.obj\n" + kTriangle + "usemtl x\nf 1 2 3\n", "", kLoads},
        {"mtllib naming a directory", "mtllib sub\n" + kTriangle + "f 1 2 3\n", "", "vyrReadMTL()"},
        {"mtllib naming its own directory", "mtllib .\n" + kTriangle + "f 1 2 3\n", "", "vyrReadMTL()"},
        {"mtllib repeated 5000 times", repeat("mtllib m.mtl\n", 5000) + kTriangle + "usemtl b\nf 1 2 3\n",
         "newmtl a\nnewmtl b\nKd 0 0 1\n", kLoads},
        // Words that only the filling pass reads as tokens, so that the passes count differently.
        {"vertices, normals and texture coordinates after numbers",
         kTriangle + "v 1 2 3 v 4 5 6\nv 1 2 3 vt 1 1\nvn 0 0 1 vn 0 0 1\nf 1 2 3\n", "", kLoads},
        {"a face after numbers", kTriangle + "v 0 0 0 f 1 2 3\nf 1 2 3\n", "", kLoads},
        {"a group after numbers", kTriangle + "v 0 0 0 g ghost\nf 1 2 3\n", "", kLoads},
        {"vp after numbers", kTriangle + "v 0 0 0 vp 1\nf 1 2 3\n", "", kLoads},
        {"a material name after numbers", "mtllib m.mtl\n" + kTriangle + "usemtl b\nf 1 2 3\n",
         "newmtl a\nKd 1 1 1 newmtl b\nNs 1 nx\n", kLoads},
    };
    return cases;
}

} // namespace vyrtest

#endif

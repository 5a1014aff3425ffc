// The comparison benchmark: this library beside other readers, writers, welders and normal
// generators on the same generated files. Every step runs in a process of its own, so that the peak
// resident size is the step's and no run inherits another's heap.
#ifndef VYR_BENCH_COMPARE_H
#define VYR_BENCH_COMPARE_H

#include <cstdint>
#include <string>

// What one timed step measured.
struct StepResult {
    double seconds;
    long peakKiB;     // the highest resident size during the step, its input included
    double bytes;     // the file read or written, for MB/s; 0 where no file is involved
    uint64_t count;   // what the step produced (triangles, vertices, normals), to show like for like
};

// A case prepares its input untimed, runs one step between startStep and finishStep, and returns.
// input is a generated file's path; directory is where a case may write.
typedef StepResult (*CaseFunction)(const std::string& input, const std::string& directory);

struct Stopwatch {
    double start;
};
// Returns freed memory to the system and restarts the peak at the current resident size, then
// starts the clock; what the preparation left resident counts as the step's input.
Stopwatch startStep();
// Stops the clock; the caller fills in count.
StepResult finishStep(Stopwatch watch, double bytes);
double fileBytes(const std::string& path);

// The generated files, by name inside the directory given to writeModels.
extern const char* const kBigModel;   // v, vt, vn, triangles in v/t/n form, four groups
extern const char* const kQuadModel;  // v and quads in plain form
extern const char* const kSmallModel; // the big model's form at a twentieth of its size
extern const char* const kTexturedModel; // the small model with an object, smoothing, textured materials
void writeModels(const std::string& directory);

// Reading (compare_read.cpp).
StepResult readVyr(const std::string& input, const std::string& directory);
StepResult readTinyobj(const std::string& input, const std::string& directory);
StepResult readAssimp(const std::string& input, const std::string& directory);
StepResult parseVertexNumbers(const std::string& input, const std::string& directory);
// fast_obj, where the build is given its source (compare_fast_obj.cpp, VYR_BENCH_FAST_OBJ).
StepResult readFastObj(const std::string& input, const std::string& directory);

// Writing the model read from input with its normals and texture coordinates (compare_write.cpp).
StepResult writeVyr(const std::string& input, const std::string& directory);
StepResult writePrintf(const std::string& input, const std::string& directory);
StepResult writeAssimp(const std::string& input, const std::string& directory);

// Welding the vertices of the model read from input (compare_weld.cpp).
StepResult weldVyr(const std::string& input, const std::string& directory);
StepResult weldMeshopt(const std::string& input, const std::string& directory);

// Vertex normals at a 90 degree crease on the model read from input (compare_normals.cpp).
StepResult normalsVyr(const std::string& input, const std::string& directory);
StepResult normalsSummed(const std::string& input, const std::string& directory);
StepResult normalsAssimp(const std::string& input, const std::string& directory);

// Converting input to GLB with whole programs, each named by an environment variable
// (compare_convert.cpp): the vyr tool's convert, gltfpack -noq and obj2gltf.
extern const char* const kVyrToolVariable;  // VYR_BENCH_TOOL
extern const char* const kGltfpackVariable; // VYR_BENCH_GLTFPACK
extern const char* const kObj2gltfVariable; // VYR_BENCH_OBJ2GLTF
bool programGiven(const char* variable);
StepResult convertVyr(const std::string& input, const std::string& directory);
StepResult convertGltfpack(const std::string& input, const std::string& directory);
StepResult convertObj2gltf(const std::string& input, const std::string& directory);

// Reads input with this library, ending the process with the library's message when it fails.
struct VyrModel* loadVyr(const std::string& input);

#endif

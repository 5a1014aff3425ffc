// vyr_compare DIRECTORY [RUNS]: writes the generated models into DIRECTORY, runs every step RUNS
// times (7 unless given; the slow peers half as often, rounded up), each run in a process of its
// own, the rows of a section in turns, and prints one Markdown table of the medians on standard
// output; progress goes to standard error. It measures; it never fails on a figure.
#include "compare.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const int kUnset = -1;   // VYR_THREADS left out of the environment
const int kAllCores = 0; // VYR_THREADS set to the number of cores this process may use

struct Row {
    const char* program;
    CaseFunction run;
    const char* input; // a generated file's name
    int threads;       // VYR_THREADS for this row: a count, kUnset or kAllCores
    bool slow;         // runs half as often
    const char* unit;  // what the count counts
    size_t reference = 0; // the row of the section that this row's ratios divide by
};

struct Section {
    std::string title;
    std::vector<Row> rows; // the first is this library's, which the ratios divide by unless a row says
};

struct Summary {
    int runs;
    double seconds; // medians of the runs
    double peakKiB;
    double bytes;
    uint64_t count;
};

int usableCores()
{
    cpu_set_t cores;
    return sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 1;
}

std::vector<Row> readingRows(const char* input)
{
    std::vector<Row> rows = {{"vyr: vyrLoadOBJ, VYR_THREADS unset", readVyr, input, kUnset, false, "triangles"}};
    for (int threads : {1, 2, 4, 8, kAllCores}) {
        rows.push_back({"vyr: vyrLoadOBJ", readVyr, input, threads, false, "triangles"});
#ifdef VYR_BENCH_FAST_OBJ
        // A reader on one thread, so beside and against this library's one-thread row.
        if (threads == 1)
            rows.push_back({"fast_obj: fast_obj_read, one thread (ratios to VYR_THREADS=1)", readFastObj, input,
                            kUnset, false, "triangles", rows.size() - 1});
#endif
    }
    rows.push_back({"tinyobjloader: LoadObj, triangulating", readTinyobj, input, kUnset, false, "triangles"});
    rows.push_back({"assimp: ReadFile, aiProcess_Triangulate", readAssimp, input, kUnset, true, "triangles"});
    rows.push_back({"floor: fast_float on the v lines only", parseVertexNumbers, input, kUnset, false, "vertices"});
    return rows;
}

std::string megabytes(double bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
    return text;
}

// vyr convert to GLB beside the other converters given; none without the vyr tool.
std::vector<Section> convertingSections()
{
    if (!programGiven(kVyrToolVariable))
        return {};
    std::vector<Section> all;
    for (const char* input : {kBigModel, kTexturedModel}) {
        Section section{std::string("Converting ") + input + " to GLB, whole programs from start to exit",
                        {{"vyr convert IN OUT.glb", convertVyr, input, kUnset, false, "bytes of GLB"}}};
        if (programGiven(kGltfpackVariable))
            section.rows.push_back({"gltfpack -noq", convertGltfpack, input, kUnset, false, "bytes of GLB"});
        if (programGiven(kObj2gltfVariable))
            section.rows.push_back({"obj2gltf (Node.js)", convertObj2gltf, input, kUnset, true, "bytes of GLB"});
        all.push_back(section);
    }
    return all;
}

std::vector<Section> sections(const std::string& directory)
{
    std::string big = std::string(kBigModel) + ", " + megabytes(fileBytes(directory + "/" + kBigModel));
    std::string quads = std::string(kQuadModel) + ", " + megabytes(fileBytes(directory + "/" + kQuadModel));
    std::string small = std::string(kSmallModel) + ", " + megabytes(fileBytes(directory + "/" + kSmallModel));
    std::string textured = std::string(kTexturedModel) + ", " + megabytes(fileBytes(directory + "/" + kTexturedModel));
    return {
        {"Reading " + big + " (v, vt, vn; triangles v/t/n; 4 groups)", readingRows(kBigModel)},
        {"Reading " + quads + " (v; quads)", readingRows(kQuadModel)},
        {"Reading " + small + " (as " + kBigModel + ", smaller)", readingRows(kSmallModel)},
        {"Reading " + textured + " (as " + kSmallModel + ", with o, s, a usemtl every 6 rows, 4 textured materials)",
         readingRows(kTexturedModel)},
        {std::string("Writing ") + kBigModel + "'s model with its normals and texture coordinates",
         {{"vyr: vyrWriteOBJ, smooth normals and texture coordinates", writeVyr, kBigModel, kUnset, false, "bytes"},
          {"plain fprintf(\"%f\") loop, the same lines", writePrintf, kBigModel, kUnset, false, "bytes"},
          {"assimp: Exporter, \"obj\", its own import", writeAssimp, kBigModel, kUnset, true, "bytes"}}},
        {std::string("Welding ") + kBigModel + "'s vertices",
         {{"vyr: vyrWeldVertices, tolerance 1e-5", weldVyr, kBigModel, kUnset, false, "vertices kept"},
          {"meshoptimizer: generateVertexRemap, remap both buffers (equal bits only)", weldMeshopt, kBigModel,
           kUnset, false, "vertices kept"}}},
        {std::string("Vertex normals, 90 degree crease, on ") + kBigModel + "'s triangles",
         {{"vyr: vyrVertexNormals (facet normals made before)", normalsVyr, kBigModel, kUnset, false, "normals"},
          {"floor: facet normals summed into vertices", normalsSummed, kBigModel, kUnset, false, "normals"},
          {"assimp: aiProcess_GenSmoothNormals, 90 degrees", normalsAssimp, kBigModel, kUnset, true, "normals"}}},
    };
}

std::string rowLabel(const Row& row)
{
    std::string label = row.program;
    if (row.threads == kAllCores)
        label += ", VYR_THREADS=" + std::to_string(usableCores()) + " (all cores)";
    else if (row.threads != kUnset)
        label += ", VYR_THREADS=" + std::to_string(row.threads);
    return label;
}

void setThreads(int threads)
{
    if (threads == kUnset)
        unsetenv("VYR_THREADS");
    else
        setenv("VYR_THREADS", std::to_string(threads == kAllCores ? usableCores() : threads).c_str(), 1);
}

[[noreturn]] void runInChild(const Row& row, const std::string& directory, int channel)
{
    // The library's warnings would land in the table.
    int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, STDOUT_FILENO);
    close(quiet);
    setThreads(row.threads);
    StepResult result = row.run(directory + "/" + row.input, directory);
    bool sent = write(channel, &result, sizeof result) == ssize_t(sizeof result);
    _exit(sent ? 0 : 1);
}

StepResult runOnce(const Row& row, const std::string& directory)
{
    int channel[2];
    if (pipe(channel) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    std::fflush(nullptr);
    pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        std::exit(1);
    }
    if (child == 0) {
        close(channel[0]);
        runInChild(row, directory, channel[1]);
    }
    close(channel[1]);
    StepResult result;
    ssize_t got = read(channel[0], &result, sizeof result);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (got != ssize_t(sizeof result) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "\n%s on %s failed\n", rowLabel(row).c_str(), row.input);
        std::exit(1);
    }
    return result;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A slow row runs on every other turn, half as often as the others, rounded up.
bool runsInTurn(const Row& row, int turn)
{
    return !row.slow || turn % 2 == 0;
}

// The rows of a section take turns, one run each a turn, so that a spell of other work on the
// machine falls on all of them alike instead of on the rows that happen to run during it; the
// ratios within a section then hold much better than the times.
std::vector<Summary> measureSection(const Section& section, const std::string& directory, int runs)
{
    const size_t count = section.rows.size();
    std::vector<std::vector<double>> seconds(count), peaks(count);
    std::vector<StepResult> last(count);
    std::fprintf(stderr, "%s:", section.title.c_str());
    for (int turn = 0; turn < runs; turn++) {
        std::fprintf(stderr, " turn %d", turn + 1);
        for (size_t r = 0; r < count; r++) {
            if (!runsInTurn(section.rows[r], turn))
                continue;
            last[r] = runOnce(section.rows[r], directory);
            seconds[r].push_back(last[r].seconds);
            peaks[r].push_back(double(last[r].peakKiB));
        }
    }
    std::fprintf(stderr, "\n");
    std::vector<Summary> summaries;
    for (size_t r = 0; r < count; r++) {
        std::fprintf(stderr, "%s on %s:", rowLabel(section.rows[r]).c_str(), section.rows[r].input);
        for (double s : seconds[r])
            std::fprintf(stderr, " %.3f s", s);
        std::fprintf(stderr, "\n");
        summaries.push_back(Summary{int(seconds[r].size()), median(seconds[r]), median(peaks[r]), last[r].bytes,
                                    last[r].count});
    }
    return summaries;
}

std::string grouped(uint64_t n)
{
    std::string digits = std::to_string(n), text;
    for (size_t i = 0; i < digits.size(); i++) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text += ',';
        text += digits[i];
    }
    return text;
}

void printRow(const Row& row, const Summary& summary, const Summary& reference)
{
    char rate[32] = "-";
    if (summary.bytes > 0)
        std::snprintf(rate, sizeof rate, "%.0f", summary.bytes / 1e6 / summary.seconds);
    std::printf("| %s | %d | %.3f | %s | %.0f | %.2f | %.2f | %s %s |\n", rowLabel(row).c_str(), summary.runs,
                summary.seconds, rate, summary.peakKiB / 1024, summary.seconds / reference.seconds,
                summary.peakKiB / reference.peakKiB, grouped(summary.count).c_str(), row.unit);
}

void printTable(const std::vector<Section>& all, const std::vector<std::vector<Summary>>& summaries)
{
    std::printf("| Step and program | Runs | Median s | MB/s | Peak RSS MiB | Time / vyr | RSS / vyr | Result |\n");
    std::printf("|---|--:|--:|--:|--:|--:|--:|---|\n");
    for (size_t s = 0; s < all.size(); s++) {
        std::printf("| **%s** | | | | | | | |\n", all[s].title.c_str());
        for (size_t r = 0; r < all[s].rows.size(); r++)
            printRow(all[s].rows[r], summaries[s][r], summaries[s][all[s].rows[r].reference]);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3 || (argc == 3 && std::atoi(argv[2]) < 1)) {
        std::fprintf(stderr, "usage: %s DIRECTORY [RUNS]\n", argv[0]);
        return 2;
    }
    std::string directory = argv[1];
    int runs = argc == 3 ? std::atoi(argv[2]) : 7;
    std::fprintf(stderr, "Writing the models into %s\n", directory.c_str());
    writeModels(directory);
    std::vector<Section> all = sections(directory);
    for (const Section& section : convertingSections())
        all.push_back(section);
    std::vector<std::vector<Summary>> summaries(all.size());
    for (size_t s = 0; s < all.size(); s++)
        summaries[s] = measureSection(all[s], directory, runs);
    printTable(all, summaries);
    return 0;
}

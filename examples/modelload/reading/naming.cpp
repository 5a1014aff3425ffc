// Naming lines replayed in file order, as every way of reading replays them: the groups and
// libraries of the counting pass's lines, then the materials, objects and smoothing groups of the
// filling pass's, as runs of faces.
#include "base.h"
#include "files.h"
#include "naming.h"
#include "readmtl.h"

#include <algorithm>
#include <cstdlib>

namespace vyr {

namespace {

// An mtllib line: the model names its library, which is read at the line's first of its name.
bool useLibrary(CountedNames* names, const char* name, Error* error)
{
    VyrModel* model = names->model;
    std::free(model->mtllib);
    model->mtllib = nullptr;
    model->mtllib = copyString(name);
    return names->libraries.use(model, name, *names->files, names->blockSize, error);
}

} // namespace

bool replayCounted(CountedNames* names, std::vector<NamingLine>* lines, uint64_t triangles,
                   std::vector<Segment>* segments, Error* error)
{
    uint64_t from = 0; // where the current group's run started
    auto endRun = [&](uint64_t to) {
        VyrGroup* group = names->group;
        uint32_t count = static_cast<uint32_t>(to - from);
        if (segments)
            segments->push_back({group, group->trianglecount, count});
        group->trianglecount += count;
        from = to;
    };
    for (NamingLine& line : *lines) {
        if (line.kind == 'm') {
            if (!useLibrary(names, line.name.c_str(), error))
                return false;
        } else if (line.kind == 'g') {
            endRun(line.triangles);
            names->group = line.group = obtainGroup(names->model, line.name.c_str());
        }
    }
    endRun(triangles);
    return true;
}

void replayFilled(FilledNames* names, const std::vector<NamingLine>& lines)
{
    VyrModel* model = names->model;
    for (const NamingLine& line : lines) {
        switch (line.kind) {
        case 'g':
            if (VyrGroup* group = line.group ? line.group : vyrLookupGroup(model, line.name.c_str())) {
                group->material = names->material;
                names->group = group;
            }
            break;
        case 'u':
            names->material = vyrFindMaterial(model, line.name.c_str());
            names->group->material = names->material;
            names->runs.set(FaceRuns::MATERIAL, line.triangles, names->material);
            names->runs.materialLines = true;
            break;
        case 'o': names->runs.objectLine(line.triangles, line.name.c_str()); break;
        case 's': names->runs.set(FaceRuns::SMOOTHING, line.triangles, line.value); break;
        }
    }
}

void FaceRuns::set(Kind kind, uint64_t triangle, uint32_t value)
{
    std::vector<VyrRun>& stretch = runs[kind];
    uint32_t first = static_cast<uint32_t>(triangle);
    if (!stretch.empty() && stretch.back().first == first)
        stretch.pop_back();
    uint32_t current = stretch.empty() ? 0 : stretch.back().value;
    if (value != current)
        stretch.push_back({first, value});
}

void FaceRuns::objectLine(uint64_t triangle, const char* name)
{
    if (objects.empty() && triangle > 0) {
        objects.emplace_back();
        objectIndex.emplace("", 0);
    }
    auto found = objectIndex.emplace(name, static_cast<uint32_t>(objects.size())).first;
    if (found->second == objects.size())
        objects.emplace_back(name);
    set(OBJECT, triangle, found->second);
}

namespace {

// The runs that faces joined: those set after the last face give way.
VyrRun* copyRuns(const std::vector<VyrRun>& stretch, uint32_t triangles, uint32_t* count)
{
    size_t joined = stretch.size();
    while (joined > 0 && stretch[joined - 1].first >= triangles)
        joined--;
    *count = 0;
    if (joined == 0)
        return nullptr;
    VyrRun* copy = allocateArray<VyrRun>(joined);
    std::copy(stretch.begin(), stretch.begin() + joined, copy);
    *count = static_cast<uint32_t>(joined);
    return copy;
}

} // namespace

void FaceRuns::handTo(VyrModel* model) const
{
    model->materialruns = copyRuns(runs[MATERIAL], model->trianglecount, &model->materialruncount);
    if (materialLines && !model->materialruns)
        model->materialruns = allocateArray<VyrRun>(0);
    model->objectruns = copyRuns(runs[OBJECT], model->trianglecount, &model->objectruncount);
    model->smoothingruns = copyRuns(runs[SMOOTHING], model->trianglecount, &model->smoothingruncount);
    if (objects.empty())
        return;
    // Counted before the names are copied, so that the model frees those made when one fails.
    model->objects = allocateArray<char*>(objects.size());
    model->objectcount = static_cast<uint32_t>(objects.size());
    for (size_t i = 0; i < objects.size(); i++)
        model->objects[i] = copyString(objects[i].c_str());
}

} // namespace vyr

// The C++ half of the Python package: a handle on one VyrModel, its arrays as NumPy views, and the
// library's calls with their messages collected, never printed. The Python half (vyr/__init__.py)
// turns the messages into warnings and failed reads into exceptions, so that this file holds no
// rule of its own about either.
#include "description.h"
#include "offscreen.h"
#include "view.h"
#include "vyr.h"
#include "vyrgltf.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace py = pybind11;

namespace {

using Messages = std::vector<std::string>;

// The lines of the calls that take no options (the operations, reads from memory): the library
// hands them to the process-wide handler on the calling thread, so one list per thread keeps two
// threads' lines apart.
thread_local Messages threadMessages;

void collectThreadMessage(const char* line, void*)
{
    threadMessages.push_back(line);
}

void collectCallMessage(const char* line, void* user)
{
    static_cast<Messages*>(user)->push_back(line);
}

// What the calls since the last take on this thread said.
Messages takeThreadMessages()
{
    Messages lines;
    lines.swap(threadMessages);
    return lines;
}

// A string the library owns, as Python text; bytes that are not UTF-8 are kept as surrogates, as
// Python keeps file names.
py::object text(const char* string)
{
    if (!string)
        return py::none();
    PyObject* decoded = PyUnicode_DecodeUTF8(string, static_cast<Py_ssize_t>(std::strlen(string)), "surrogateescape");
    if (!decoded)
        throw py::error_already_set();
    return py::reinterpret_steal<py::object>(decoded);
}

py::object takeError(char* error)
{
    py::object line = text(error ? error : "out of memory\n");
    std::free(error);
    return line;
}

// Lines from files (names, paths) need not be UTF-8.
py::list texts(const Messages& lines)
{
    py::list list;
    for (const std::string& line : lines)
        list.append(text(line.c_str()));
    return list;
}

// The float arrays a model owns, which Python sees as views.
enum Field { VERTICES, NORMALS, UVS, FACETNORMS, COLORS, FIELD_COUNT };

struct Model {
    VyrModel* model;
    bool viewed[FIELD_COUNT] = {};
    // Arrays the model replaced while views of them were out: they live as long as the model, which
    // every view keeps alive, so that no view ever sees freed memory.
    std::vector<float*> retired;

    explicit Model(VyrModel* read) : model(read) {}
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;
    ~Model()
    {
        vyrFreeModel(model);
        for (float* array : retired)
            std::free(array);
    }
};

float*& fieldArray(VyrModel* model, Field field)
{
    switch (field) {
    case VERTICES: return model->vertices;
    case NORMALS: return model->normals;
    case UVS: return model->uvs;
    case FACETNORMS: return model->facetnorms;
    default: return model->colors;
    }
}

uint32_t fieldCount(const VyrModel* model, Field field)
{
    switch (field) {
    case VERTICES: return model->vertexcount;
    case NORMALS: return model->normalcount;
    case UVS: return model->uvcount;
    case FACETNORMS: return model->facetnormcount;
    default: return model->vertexcount;
    }
}

py::ssize_t fieldWidth(Field field)
{
    return field == UVS ? 2 : 3;
}

// Entries 1..count of the array, without the unused entry 0; the view keeps self alive.
py::array view(py::object self, Field field)
{
    Model& handle = self.cast<Model&>();
    float* array = fieldArray(handle.model, field);
    py::ssize_t width = fieldWidth(field);
    if (!array)
        return py::array_t<float>(std::vector<py::ssize_t>{0, width});
    handle.viewed[field] = true;
    py::ssize_t count = fieldCount(handle.model, field);
    return py::array_t<float>({count, width}, {width * py::ssize_t(sizeof(float)), py::ssize_t(sizeof(float))},
                              array + width, self);
}

// Before an operation that replaces these arrays: each one a view has seen is swapped for a copy,
// which the library then reads and frees, while the original stays with the views.
void keepViewedArrays(Model& handle, std::initializer_list<Field> fields)
{
    for (Field field : fields) {
        float*& array = fieldArray(handle.model, field);
        if (!handle.viewed[field] || !array)
            continue;
        size_t bytes = (size_t(fieldCount(handle.model, field)) + 1) * size_t(fieldWidth(field)) * sizeof(float);
        float* copy = static_cast<float*>(std::malloc(bytes));
        if (!copy)
            throw std::bad_alloc();
        std::memcpy(copy, array, bytes);
        handle.retired.push_back(array);
        array = copy;
        handle.viewed[field] = false;
    }
}

// A per-corner index of every triangle, 0-based, -1 where the triangle has none.
py::array_t<int64_t> cornerIndices(const VyrModel* model, uint32_t (VyrTriangle::*member)[3])
{
    py::array_t<int64_t> indices(std::vector<py::ssize_t>{py::ssize_t(model->trianglecount), 3});
    auto out = indices.mutable_unchecked<2>();
    for (uint32_t t = 0; t < model->trianglecount; t++)
        for (int c = 0; c < 3; c++)
            out(t, c) = int64_t((model->triangles[t].*member)[c]) - 1;
    return indices;
}

py::array_t<int64_t> perTriangle(const VyrModel* model, uint32_t (*value)(const VyrModel*, uint32_t))
{
    py::array_t<int64_t> values(py::ssize_t(model->trianglecount));
    auto out = values.mutable_unchecked<1>();
    for (uint32_t t = 0; t < model->trianglecount; t++)
        out(t) = value(model, t);
    return values;
}

py::array_t<int64_t> triangleMaterials(const VyrModel* model)
{
    std::vector<uint32_t> materials(model->trianglecount);
    vyrTriangleMaterials(model, materials.data());
    py::array_t<int64_t> values(py::ssize_t(model->trianglecount));
    std::copy(materials.begin(), materials.end(), values.mutable_data());
    return values;
}

py::array_t<int64_t> facetIndices(const VyrModel* model)
{
    py::array_t<int64_t> indices(py::ssize_t(model->trianglecount));
    auto out = indices.mutable_unchecked<1>();
    for (uint32_t t = 0; t < model->trianglecount; t++)
        out(t) = int64_t(model->triangles[t].facetidx) - 1;
    return indices;
}

py::tuple floats(const float* values, int count)
{
    py::tuple tuple(count);
    for (int i = 0; i < count; i++)
        tuple[i] = values[i];
    return tuple;
}

py::dict textureMap(const VyrModel* model, const VyrMaterial& material, int slot)
{
    const VyrTextureMap& map = material.maps[slot];
    py::dict fields;
    fields["keyword"] = vyrMapKeyword(VyrMapSlot(slot));
    fields["path"] = text(map.path);
    char* found = vyrMapPath(model, &material, VyrMapSlot(slot));
    fields["found"] = text(found);
    std::free(found);
    fields["given"] = map.given;
    fields["blendu"] = map.blendu;
    fields["blendv"] = map.blendv;
    fields["colourcorrect"] = map.colourcorrect;
    fields["clamp"] = map.clamp;
    fields["channel"] = map.channel ? py::object(py::str(std::string(1, map.channel))) : py::object(py::none());
    fields["boost"] = map.boost;
    fields["bumpmultiplier"] = map.bumpmultiplier;
    fields["range"] = floats(map.range, 2);
    fields["offset"] = floats(map.offset, 3);
    fields["scale"] = floats(map.scale, 3);
    fields["turbulence"] = floats(map.turbulence, 3);
    fields["resolution"] = map.resolution;
    fields["type"] = vyrMapTypeName(map.type);
    return fields;
}

// The keyword a Tf line names its form by; the switch over the whole enum lets the compiler warn of
// a form added to the library and not here.
const char* colourFormName(VyrColourForm form)
{
    switch (form) {
    case VYR_COLOUR_RGB:
        return "rgb";
    case VYR_COLOUR_XYZ:
        return "xyz";
    case VYR_COLOUR_SPECTRAL:
        return "spectral";
    }
    throw std::runtime_error("a material of an unknown transmission form " + std::to_string(int(form)));
}

py::dict material(const VyrModel* model, const VyrMaterial& material)
{
    py::dict fields;
    fields["name"] = text(material.name);
    fields["diffuse"] = floats(material.diffuse, 4);
    fields["ambient"] = floats(material.ambient, 4);
    fields["specular"] = floats(material.specular, 4);
    fields["shininess"] = material.shininess;
    fields["exponent"] = material.exponent;
    fields["given"] = material.given;
    fields["emission"] = floats(material.emission, 3);
    fields["transmission"] = floats(material.transmission, 3);
    fields["transmissionform"] = colourFormName(material.transmissionform);
    fields["transmissionfile"] = text(material.transmissionfile);
    fields["refraction"] = material.refraction;
    fields["opacity"] = material.opacity;
    fields["halo"] = material.halo;
    fields["illum"] = material.illum;
    fields["sharpness"] = material.sharpness;
    fields["roughness"] = material.roughness;
    fields["metallic"] = material.metallic;
    fields["sheen"] = material.sheen;
    fields["clearcoat"] = material.clearcoat;
    fields["clearcoatroughness"] = material.clearcoatroughness;
    fields["anisotropy"] = material.anisotropy;
    fields["anisotropyrotation"] = material.anisotropyrotation;
    py::list maps;
    for (int slot = 0; slot < VYR_MAP_COUNT; slot++)
        if (material.maps[slot].path)
            maps.append(textureMap(model, material, slot));
    fields["maps"] = maps;
    py::list extra;
    for (uint32_t i = 0; i < material.extracount; i++)
        extra.append(text(material.extra[i]));
    fields["extra"] = extra;
    return fields;
}

py::list materials(const Model& handle)
{
    py::list list;
    for (uint32_t i = 0; i < handle.model->materialcount; i++)
        list.append(material(handle.model, handle.model->materials[i]));
    return list;
}

// In file order: the model keeps them newest first.
py::list groups(const Model& handle)
{
    py::list list;
    for (const VyrGroup* group = handle.model->groups; group; group = group->next) {
        py::array_t<int64_t> triangles(py::ssize_t(group->trianglecount));
        auto out = triangles.mutable_unchecked<1>();
        for (uint32_t i = 0; i < group->trianglecount; i++)
            out(i) = group->triangleidx[i];
        list.insert(0, py::make_tuple(text(group->name), triangles, group->material));
    }
    return list;
}

py::list objects(const Model& handle)
{
    py::list list;
    for (uint32_t i = 0; handle.model->objects && i < handle.model->objectcount; i++)
        list.append(text(handle.model->objects[i]));
    return list;
}

py::list segments(const Model& handle)
{
    py::list list;
    for (uint32_t i = 0; i < handle.model->segmentcount; i++) {
        const VyrSegment& segment = handle.model->segments[i];
        list.append(py::make_tuple(int64_t(segment.vertexidx[0]) - 1, int64_t(segment.vertexidx[1]) - 1,
                                   int64_t(segment.uvidx[0]) - 1, int64_t(segment.uvidx[1]) - 1));
    }
    return list;
}

py::list points(const Model& handle)
{
    py::list list;
    for (uint32_t i = 0; i < handle.model->pointcount; i++)
        list.append(int64_t(handle.model->points[i]) - 1);
    return list;
}

// The GPU arrays as NumPy views of the library's record, which the capsule every view holds frees
// once the last of them goes. Arrays the model has nothing for are None; the others have their
// shape also when empty.
py::dict gpuArrays(const Model& handle, bool byObject)
{
    VyrGpuArrays* arrays = vyrGpuArrays(handle.model, byObject ? VYR_GPU_BY_OBJECT : 0);
    if (!arrays)
        throw std::bad_alloc();
    py::capsule owner(arrays, [](void* record) { vyrFreeGpuArrays(static_cast<VyrGpuArrays*>(record)); });
    const auto table = [&](auto* data, py::ssize_t rows, py::ssize_t width) {
        using T = std::remove_pointer_t<decltype(data)>;
        const py::ssize_t size = sizeof(T);
        return py::array_t<T>({rows, width}, {width * size, size}, data, owner);
    };
    const py::ssize_t vertices = arrays->vertexcount;
    const auto attribute = [&](float* data, py::ssize_t width) -> py::object {
        return data ? py::object(table(data, vertices, width)) : py::object(py::none());
    };
    py::dict fields;
    fields["positions"] = table(arrays->positions, vertices, 3);
    fields["normals"] = attribute(arrays->normals, 3);
    fields["uvs"] = attribute(arrays->uvs, 2);
    fields["colors"] = attribute(arrays->colors, 3);
    fields["indices"] = py::array_t<uint32_t>({py::ssize_t(arrays->indexcount)}, {py::ssize_t(sizeof(uint32_t))},
                                              arrays->indices, owner);
    py::list names;
    for (const char* name : {"material", "object", "first", "count", "vertexfirst", "vertexcount"})
        names.append(py::make_tuple(name, "<u4"));
    fields["draws"] = py::array(py::dtype::from_args(names), {py::ssize_t(arrays->drawcount)},
                                {py::ssize_t(sizeof(VyrGpuDraw))}, arrays->draws, owner);
    fields["segments"] = table(arrays->segments, arrays->segmentcount, 2);
    fields["points"] = py::array_t<uint32_t>({py::ssize_t(arrays->pointcount)}, {py::ssize_t(sizeof(uint32_t))},
                                             arrays->points, owner);
    fields["triangle_vertices"] = arrays->trianglevertexcount;
    return fields;
}

// A read by read(options, error) with the call's messages collected and the GIL released: (model or
// None, the error line or None, the lines of the read, what ended it: a VyrLoadFailure).
template <typename Read>
py::tuple readModel(uint32_t flags, Read read)
{
    Messages lines;
    VyrLoadFailure failure = VYR_LOAD_SUCCEEDED;
    VyrLoadOptions options = vyrDefaultLoadOptions();
    options.flags = flags;
    options.messagehandler = collectCallMessage;
    options.messageuser = &lines;
    options.failure = &failure;
    char* error = nullptr;
    VyrModel* model;
    {
        py::gil_scoped_release released;
        model = read(&options, &error);
    }
    if (!model)
        return py::make_tuple(py::none(), takeError(error), texts(lines), unsigned(failure));
    return py::make_tuple(std::make_unique<Model>(model), py::none(), texts(lines), unsigned(failure));
}

// The file at a path, which comes as bytes (os.fsencode), so that any file name reaches the library.
py::tuple load(const py::bytes& pathBytes, uint32_t flags)
{
    std::string path = pathBytes;
    return readModel(flags, [&](const VyrLoadOptions* options, char** error) {
        return vyrLoadOBJWith(path.c_str(), options, error);
    });
}

// As load, from bytes; the bytes objects belong to the caller's frame and outlive the call.
py::tuple loads(const py::bytes& nameBytes, const py::bytes& obj, const py::object& mtl, uint32_t flags)
{
    std::string name = nameBytes;
    std::string_view objBytes = obj;
    std::string_view mtlBytes;
    bool hasMtl = !mtl.is_none();
    if (hasMtl)
        mtlBytes = mtl.cast<py::bytes>();
    return readModel(flags, [&](const VyrLoadOptions* options, char** error) {
        return vyrLoadOBJFromMemoryWith(name.c_str(), objBytes.data(), objBytes.size(),
                                        hasMtl ? mtlBytes.data() : nullptr, mtlBytes.size(), options, error);
    });
}

// The library asserts these; a Python caller gets an exception instead of an abort.
void require(const void* array, const char* operation, const char* what)
{
    if (!array)
        throw py::value_error(std::string(operation) + "() needs " + what);
}

// Runs an operation and hands back what it said.
template <typename Operation>
py::list run(Operation operation)
{
    takeThreadMessages();
    operation();
    return texts(takeThreadMessages());
}

py::tuple save(Model& handle, const py::bytes& pathBytes, VyrMode mode)
{
    std::string path = pathBytes;
    Messages lines;
    VyrSaveOptions options = vyrDefaultSaveOptions();
    options.messagehandler = collectCallMessage;
    options.messageuser = &lines;
    char* error = nullptr;
    if (!vyrSaveOBJWith(handle.model, path.c_str(), mode, &options, &error))
        return py::make_tuple(takeError(error), texts(lines));
    return py::make_tuple(py::none(), texts(lines));
}

// As save, as glTF 2.0: GLB or .gltf with its buffer and images by the path's extension.
py::tuple saveGLTF(Model& handle, const py::bytes& pathBytes)
{
    std::string path = pathBytes;
    Messages lines;
    VyrGltfOptions options = vyrDefaultGltfOptions();
    options.messagehandler = collectCallMessage;
    options.messageuser = &lines;
    char* error = nullptr;
    if (!vyrSaveGLTF(handle.model, path.c_str(), &options, &error))
        return py::make_tuple(takeError(error), texts(lines));
    return py::make_tuple(py::none(), texts(lines));
}

// (pixels (height, width, 4) from the top row, or None; the failure or None; the lines), the model
// prepared as vyr render prepares it.
py::tuple render(Model& handle, int width, int height, float angle, bool flat)
{
    std::vector<unsigned char> pixels;
    std::string failure;
    keepViewedArrays(handle, {FACETNORMS, NORMALS});
    py::list lines = run([&] {
        prepareSceneModel(handle.model);
        failure = drawOffscreen(handle.model, {width, height, angle, flat, 4}, &pixels);
    });
    if (!failure.empty())
        return py::make_tuple(py::none(), failure, lines);
    py::array_t<uint8_t> picture(std::vector<py::ssize_t>{height, width, 4});
    size_t row = size_t(width) * 4;
    for (int y = 0; y < height; y++)
        std::memcpy(picture.mutable_data(y), pixels.data() + size_t(height - 1 - y) * row, row);
    return py::make_tuple(picture, py::none(), lines);
}

// As vyr info --json describes the file, whose path the model keeps.
std::string describe(const Model& handle)
{
    return describedText(describeModel(handle.model->filepath, *handle.model), -1);
}

// (the mode, whether every word is one of the library's) of words as vyr convert --mode takes them.
py::tuple parseMode(const std::string& words)
{
    bool known = false;
    VyrMode mode = vyrParseMode(words.c_str(), &known);
    return py::make_tuple(unsigned(mode), known);
}

} // namespace

PYBIND11_MODULE(_vyr, module)
{
    module.doc() = "The library's calls for the vyr package; use the package, not this module.";
    vyrSetMessageHandler(collectThreadMessage, nullptr);

    module.attr("FLAT_NORMALS") = uint32_t(VYR_FLAT_NORMALS);
    module.attr("SMOOTH_NORMALS") = uint32_t(VYR_SMOOTH_NORMALS);
    module.attr("TEXCOORDS") = uint32_t(VYR_TEXCOORDS);
    module.attr("COLORS") = uint32_t(VYR_COLORS);
    module.attr("MATERIALS") = uint32_t(VYR_MATERIALS);
    module.attr("GIVEN_EMISSION") = uint32_t(VYR_GIVEN_EMISSION);
    module.attr("GIVEN_TRANSMISSION") = uint32_t(VYR_GIVEN_TRANSMISSION);
    module.attr("GIVEN_REFRACTION") = uint32_t(VYR_GIVEN_REFRACTION);
    module.attr("GIVEN_OPACITY") = uint32_t(VYR_GIVEN_OPACITY);
    module.attr("GIVEN_ILLUM") = uint32_t(VYR_GIVEN_ILLUM);
    module.attr("GIVEN_SHARPNESS") = uint32_t(VYR_GIVEN_SHARPNESS);
    module.attr("GIVEN_ROUGHNESS") = uint32_t(VYR_GIVEN_ROUGHNESS);
    module.attr("GIVEN_METALLIC") = uint32_t(VYR_GIVEN_METALLIC);
    module.attr("GIVEN_SHEEN") = uint32_t(VYR_GIVEN_SHEEN);
    module.attr("GIVEN_CLEARCOAT") = uint32_t(VYR_GIVEN_CLEARCOAT);
    module.attr("GIVEN_CLEARCOATROUGHNESS") = uint32_t(VYR_GIVEN_CLEARCOATROUGHNESS);
    module.attr("GIVEN_ANISOTROPY") = uint32_t(VYR_GIVEN_ANISOTROPY);
    module.attr("GIVEN_ANISOTROPYROTATION") = uint32_t(VYR_GIVEN_ANISOTROPYROTATION);
    module.attr("LOAD_MTL_OPTIONAL") = uint32_t(VYR_LOAD_MTL_OPTIONAL);
    module.attr("LOAD_FILE_FAILED") = unsigned(VYR_LOAD_FILE_FAILED);
    module.attr("LOAD_OUT_OF_MEMORY") = unsigned(VYR_LOAD_OUT_OF_MEMORY);
    module.attr("VERSION") = py::make_tuple(VYR_VERSION_MAJOR, VYR_VERSION_MINOR, VYR_VERSION_PATCH);

    py::class_<Model>(module, "Model")
        .def_property_readonly("filepath", [](const Model& h) { return text(h.model->filepath); })
        .def_property_readonly("mtllib", [](const Model& h) { return text(h.model->mtllib); })
        .def_property_readonly("vertices", [](py::object self) { return view(self, VERTICES); })
        .def_property_readonly("normals", [](py::object self) { return view(self, NORMALS); })
        .def_property_readonly("uvs", [](py::object self) { return view(self, UVS); })
        .def_property_readonly("facetnorms", [](py::object self) { return view(self, FACETNORMS); })
        .def_property_readonly("colors", [](py::object self) { return view(self, COLORS); })
        .def_property_readonly("has_colors", [](const Model& h) { return h.model->colors != nullptr; })
        .def_property_readonly("faces", [](const Model& h) { return cornerIndices(h.model, &VyrTriangle::vertexidx); })
        .def_property_readonly("face_normals",
                               [](const Model& h) { return cornerIndices(h.model, &VyrTriangle::normalidx); })
        .def_property_readonly("face_uvs", [](const Model& h) { return cornerIndices(h.model, &VyrTriangle::uvidx); })
        .def_property_readonly("face_facets", [](const Model& h) { return facetIndices(h.model); })
        .def_property_readonly("face_materials", [](const Model& h) { return triangleMaterials(h.model); })
        .def_property_readonly("face_objects", [](const Model& h) { return perTriangle(h.model, vyrTriangleObject); })
        .def_property_readonly("face_smoothing",
                               [](const Model& h) { return perTriangle(h.model, vyrTriangleSmoothingGroup); })
        .def_property_readonly("groups", groups)
        .def_property_readonly("materials", materials)
        .def_property_readonly("has_materials", [](const Model& h) { return h.model->materials != nullptr; })
        .def_property_readonly("model_mode", [](const Model& h) { return static_cast<unsigned>(vyrModelMode(h.model)); })
        .def_property_readonly("objects", objects)
        .def_property_readonly("segments", segments)
        .def_property_readonly("points", points)
        .def("fit_unit_cube",
             [](Model& h) {
                 float factor = 1;
                 py::list lines = run([&] { factor = vyrFitUnitCube(h.model); });
                 return py::make_tuple(factor, lines);
             })
        .def("scale", [](Model& h, float factor) { return run([&] { vyrScaleModel(h.model, factor); }); })
        .def("flip_winding", [](Model& h) { return run([&] { vyrFlipWinding(h.model); }); })
        .def("facet_normals",
             [](Model& h) {
                 keepViewedArrays(h, {FACETNORMS});
                 return run([&] { vyrComputeFacetNormals(h.model); });
             })
        .def("vertex_normals",
             [](Model& h, float angle) {
                 require(h.model->facetnorms, "vertex_normals", "facet normals: call facet_normals() first");
                 keepViewedArrays(h, {NORMALS});
                 return run([&] { vyrVertexNormals(h.model, angle); });
             })
        .def("smoothing_group_normals",
             [](Model& h) {
                 require(h.model->facetnorms, "smoothing_group_normals", "facet normals: call facet_normals() first");
                 keepViewedArrays(h, {NORMALS});
                 return run([&] { vyrSmoothingGroupNormals(h.model); });
             })
        .def("planar_texcoords",
             [](Model& h) {
                 keepViewedArrays(h, {UVS});
                 return run([&] { vyrPlanarTexCoords(h.model); });
             })
        .def("sphere_texcoords",
             [](Model& h) {
                 require(h.model->normals, "sphere_texcoords", "normals");
                 keepViewedArrays(h, {UVS});
                 return run([&] { vyrSphereTexCoords(h.model); });
             })
        .def("weld",
             [](Model& h, float tolerance) {
                 keepViewedArrays(h, {VERTICES, COLORS});
                 return run([&] { vyrWeldVertices(h.model, tolerance); });
             })
        .def("save", save)
        .def("save_gltf", saveGLTF)
        .def("render", render)
        .def("describe", describe)
        .def("gpu_arrays", gpuArrays);

    module.def("load", load);
    module.def("loads", loads);
    module.def("parse_mode", parseMode);
}

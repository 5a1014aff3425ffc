# The library's sources by concern, one folder each, for its own build and for web/'s, which compiles
# them into the WebAssembly module. The drawing library (drawing/) is a list of its own: the model
# library, its tests and fuzzers build without OpenGL.
set(vyr_source_root ${CMAKE_CURRENT_LIST_DIR})
# vyr.h at the root, the private headers in the folders: every file includes them by name alone.
set(vyr_include_dirs ${vyr_source_root} ${vyr_source_root}/common ${vyr_source_root}/interface
    ${vyr_source_root}/model ${vyr_source_root}/reading ${vyr_source_root}/writing)

set(vyr_sources
    common/mtl.cpp
    common/text.cpp
    interface/embed.cpp
    interface/version.cpp
    model/bounds.cpp
    model/gpuarrays.cpp
    model/model.cpp
    model/normals.cpp
    model/texcoords.cpp
    model/vector.cpp
    model/weld.cpp
    reading/naming.cpp
    reading/numbers.cpp
    reading/polygons.cpp
    reading/readfast.cpp
    reading/readmtl.cpp
    reading/readobj.cpp
    reading/readonce.cpp
    reading/readthreads.cpp
    reading/scan.cpp
    writing/floattext.cpp
    writing/outfile.cpp
    writing/writemtl.cpp
    writing/writeobj.cpp)
list(TRANSFORM vyr_sources PREPEND ${vyr_source_root}/)

set(vyrdraw_sources drawing/draw.cpp drawing/textures.cpp)
list(TRANSFORM vyrdraw_sources PREPEND ${vyr_source_root}/)

# The glTF writer (gltf/), a library of its own beside the drawing library, so that the model library
# keeps no dependencies.
set(vyrgltf_sources gltf/geometry.cpp gltf/images.cpp gltf/materials.cpp gltf/writegltf.cpp)
list(TRANSFORM vyrgltf_sources PREPEND ${vyr_source_root}/)

/*
 * vyrgltf: writes a VyrModel as glTF 2.0, beside the model library (vyr.h) and on top of it alone.
 *
 * The output's extension chooses the form: ".glb" (any case) is one binary file with the geometry and
 * the images inside; any other name is JSON text with its binary buffer in a ".bin" file named after
 * it (out.gltf: out.bin) and the images as files beside it, under their own file names (".png" for
 * one re-encoded; "-2", "-3", ... before the extension for a second image of one name), replacing
 * files of those names. Every file is written as vyrWriteOBJ writes its files (vyrSaveFile): whole or
 * not at all; the images and the buffer first, the JSON last.
 *
 * What is written:
 * - Geometry from vyrGpuArrays(model, VYR_GPU_BY_OBJECT): one mesh and one node per object (a model
 *   without o lines: one), named after the object, or for an unnamed one after the group of its first
 *   triangle (without the blank a g line leaves before the name); one primitive per material it uses.
 *   The scene holds every node. The l and p lines, which belong to no object, are a LINES and a
 *   POINTS primitive of the first mesh.
 * - POSITION with its min and max; TEXCOORD_0 with v flipped (1 - v: glTF's texture origin is the top
 *   left) on the triangle primitives whose material samples a texture; COLOR_0 from the vertex colours; indices as unsigned short where every index of the
 *   primitive fits below 65535, else unsigned int.
 * - NORMAL, scaled to unit length, on the primitives of an object only when every corner of its
 *   triangles that have an area has a normal (its own, else its facet normal, as vyrGpuArrays gives
 *   it) of non-zero, finite length: glTF allows no zero normal, and without NORMAL a viewer computes
 *   flat normals, the nearest to a corner that has none. A corner only of triangles without area
 *   (whose facet normal is NaN), which shows nothing, gets 0 0 1. Run vyrComputeFacetNormals first
 *   for normals everywhere. Lines and points have none: they are drawn unlit.
 * - TANGENT on the primitives of an object with NORMAL and TEXCOORD_0 when one of them is drawn with
 *   a normalTexture: per GPU vertex, the sum of its triangles' directions of +u made perpendicular
 *   to its normal and of unit length, w -1 where the texture is mirrored (the sum of the directions
 *   of +v, up in the image, lies against cross(normal, tangent)), else +1. A triangle whose texture
 *   coordinates span no area adds nothing; a vertex left without a direction gets a unit vector
 *   perpendicular to its normal.
 * - Materials as metallic-roughness, every one doubleSided (OBJ says nothing of which side shows):
 *     baseColorFactor  Kd, alpha the opacity (d, or 1 - Tr) where vyrMaterialTranslucent says the
 *                      material is translucent, which also makes alphaMode BLEND; else alpha 1
 *     baseColorTexture map_Kd; with map_d, a PNG of map_Kd's colour (white without it) and map_d's
 *                      -imfchan channel (the luminance by default) as its alpha, at the size of the
 *                      first of the two, the other sampled nearest; alphaMode BLEND
 *     emissiveFactor   Ke, or 1 1 1 under map_Ke without Ke; a component above 1 divides all
 *                      three by the largest, which goes to KHR_materials_emissive_strength
 *     emissiveTexture  map_Ke
 *     roughnessFactor  Pr where given, else 1 under map_Pr, else 1 - sqrt(Ns / 1000), Ns clamped to
 *                      0..1000 (so Ns 0 is rough, 1000 a mirror)
 *     metallicFactor   Pm where given, else 1 under map_Pm, else 0: the traditional statements
 *                      describe a surface lit with a highlight, which is a dielectric; without Pr
 *                      and Pm, Ks (clamped to 0..1) becomes KHR_materials_specular's
 *                      specularColorFactor, so that Ks 0 0 0 stays without a highlight
 *     metallicRoughnessTexture  map_Pr's channel in green and map_Pm's in blue of one PNG (255 where
 *                      one is missing), sized as baseColorTexture's merge is
 *     normalTexture    norm, else bump, with its -bm as scale
 *     KHR_materials_ior     Ni where given and at least 1
 *     KHR_materials_unlit   illum 0 and illum 1, and then no other extension of lighting
 *   Each texture carries its map's -o and -s through KHR_texture_transform, turned for the flipped v
 *   (offset 1 - s - o in v), and -clamp on as a CLAMP_TO_EDGE sampler (else REPEAT); a merged one
 *   takes the options of its first map that is given. PNG and JPEG files go in as they are; TGA,
 *   BMP, PSD, GIF, HDR, PIC and PNM files are re-encoded as PNG. Maps are found with vyrMapPath and
 *   written only where the model has texture coordinates; one whose file is missing or cannot be
 *   decoded is a warning, and the material keeps its factors. No tangents are written: a viewer
 *   computes them for a normal map.
 *
 * Ownership: the writers only read the model. Errors are results, as for vyrSaveOBJ.
 */
#ifndef VYRGLTF_H
#define VYRGLTF_H

#include <vyr.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What one vyrSaveGLTF or vyrWriteGLB call uses. Set size to sizeof(VyrGltfOptions), best by starting
   from vyrDefaultGltfOptions(); as for VyrLoadOptions, only the fields the first size bytes hold
   whole are read, the others take their defaults. */
typedef struct VyrGltfOptions {
    size_t size;                      /* sizeof(VyrGltfOptions); at least sizeof(size_t) */
    VyrMessageHandler messagehandler; /* the warnings of this call (a map that is not written);
                                         NULL (the default): vyrReport's way */
    void* messageuser;
} VyrGltfOptions;

/* The defaults, with size set: every other field 0 or NULL. Asserts nothing. */
VYR_API VyrGltfOptions vyrDefaultGltfOptions(void);

/* Writes model as glTF 2.0 at path, GLB or JSON with its buffer and images by the extension (see
   above), with options (NULL: the defaults). Returns true and sets *error to NULL when every file is
   written; else false with *error set to a malloc'ed line, line end included, that the caller frees
   (NULL only when not even that line could be allocated): a file that could not be written leaves
   the earlier file of its name as it was, though files written before it (images, the buffer) stay
   replaced. Asserts model, model->vertices, path, error, and options->size as vyrLoadOBJWith does. */
VYR_API bool vyrSaveGLTF(const VyrModel* model, const char* path, const VyrGltfOptions* options, char** error);

/* Writes model as one GLB file into memory: *data, malloc'ed, that the caller frees, of *size bytes,
   images found from the model's own path as vyrSaveGLTF finds them. false with *error set as for
   vyrSaveGLTF (*data NULL, *size 0) when memory runs out. Asserts model, model->vertices, data, size,
   error, and options->size as vyrSaveGLTF does. */
VYR_API bool vyrWriteGLB(const VyrModel* model, const VyrGltfOptions* options, void** data, size_t* size,
                         char** error);

#ifdef __cplusplus
}
#endif

#endif /* VYRGLTF_H */

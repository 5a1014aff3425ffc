/*
 * vyr: a small library for Wavefront OBJ/MTL triangle models.
 *
 * Read an OBJ file and the MTL file it names into one VyrModel, prepare it for display (fit into the
 * cube -1..1, facet and crease-angle smoothed normals, generated texture coordinates, vertex
 * welding), draw it with OpenGL, and write it back as OBJ and MTL text.
 *
 * Ownership: a VyrModel comes from vyrReadOBJ, vyrLoadOBJ, vyrLoadOBJFromMemory or their With forms
 * and is released with vyrFreeModel. Everything it refers to (strings, arrays, groups) belongs to it and is allocated
 * with malloc, so C callers may build, replace and release any part of it with malloc and free. Every
 * string or array that a function hands to its caller (vyrPathDirectory, vyrMergeVectors) is malloc'ed
 * too and released with free.
 *
 * Vector arrays are numbered from 1, as OBJ numbers them: an array of count entries has room for
 * count + 1, entry k starts at float 3k (2k for texture coordinates), and entry 0 is never used.
 * Triangles, materials and the entries of a group's triangle list are numbered from 0.
 *
 * Preconditions (a model is given, an array the operation needs exists) are checked only by the
 * functions whose comment says "Asserts ...", and only those it names, in every build type; a failed
 * check prints the expression that failed on standard error and aborts.
 * Fatal errors (a file that cannot be opened or written, an unsupported token, a corner number outside
 * its array) print one line on standard error and end the process with status 1. The line begins with
 * the function whose file failed: "vyrReadOBJ() failed: ...", "vyrReadMTL() failed: ..." (also for a
 * material library within vyrReadOBJ), "vyrWriteOBJ() failed: ..." or "vyrWriteMTL() failed: ..." (also
 * within vyrWriteOBJ). An unsupported token prints "vyrFirstPass(): Unknown token "<token>"." on standard
 * output instead. Warnings go to standard output (vyrVertexNormals's report: standard error) and the
 * operation goes on.
 * Applications that must not end use vyrLoadOBJ, vyrLoadOBJFromMemory and vyrSaveOBJ (errors as
 * results) and vyrSetMessageHandler (warnings routed), or vyrLoadOBJWith, vyrLoadOBJFromMemoryWith,
 * vyrLoadMTL, vyrSaveOBJWith and vyrSaveMTL, whose options give one call its own handlers, threads and
 * file access. Running out of memory is a fatal error like any
 * other: the result functions report it; the others print on standard error "<function>() failed: out
 * of memory reading "<path>"." (writing, for the writers) when reading or writing a file, else
 * "<function>() failed: out of memory.", and end the process with status 1.
 *
 * Nothing here is thread safe beyond this: different models may be used from different threads,
 * except for drawing, which needs the thread of the current OpenGL context; calls on different
 * threads tell their messages and progress apart only through the handlers of their options.
 */
#ifndef VYR_H
#define VYR_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

/* The version of this header. These lines are the one place it is set: CMake reads its project
   version from them, so that a header read without the build (a copy of the tree, a binding's
   generator) never disagrees with the library built beside it. */
#define VYR_VERSION_MAJOR 0
#define VYR_VERSION_MINOR 1
#define VYR_VERSION_PATCH 0

/* Marks every function a shared library exports. The shared library is built with hidden visibility
   and VYR_BUILDING_SHARED defined, so nothing else leaves it; static builds and users need nothing. */
#if defined(VYR_BUILDING_SHARED) && defined(__GNUC__)
#define VYR_API __attribute__((visibility("default")))
#else
#define VYR_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* What vyrDraw sends and vyrWriteOBJ writes (VYR_COLORS, VYR_VERTEX_COLORS: vyrDraw only); other bits
   have no effect. */
typedef uint32_t VyrMode;
enum {
    VYR_FLAT_NORMALS = 1,   /* one normal per triangle: facetnorms entry facetidx */
    VYR_SMOOTH_NORMALS = 2, /* one normal per corner: normals entry normalidx[c]; wins over flat */
    VYR_TEXCOORDS = 4,      /* texture coordinates per corner: uvs entry uvidx[c] */
    VYR_COLORS = 8,         /* a plain colour per group (per face with material runs), the diffuse of its
                               material; vyrWriteOBJ writes nothing */
    VYR_MATERIALS = 16,     /* the group's whole material (each face's with material runs); wins over colours */
    VYR_VERTEX_COLORS = 32  /* each corner, segment end and point in its vertex's colour: colors entry
                               vertexidx[c]; wins over VYR_COLORS, and with VYR_MATERIALS takes the place of
                               the materials' diffuse alone. vyrWriteOBJ ignores it: it writes the colours
                               whenever the model has them */
};

typedef struct VyrTriangle {
    uint32_t vertexidx[3]; /* vertex number of corners 0, 1, 2, in file order */
    uint32_t normalidx[3]; /* vertex normal number of each corner; 0 when the file gave none */
    uint32_t uvidx[3];     /* texture coordinate number of each corner; 0 when the file gave none */
    uint32_t facetidx;     /* facet normal number; 0 until vyrComputeFacetNormals */
} VyrTriangle;

typedef struct VyrGroup {
    char* name;            /* from a g line: the rest of it after the keyword, leading blank included, up to
                              127 bytes, less the last byte whatever it is (the line end; a CR before a line end
                              goes too), so at most 126 bytes; a backslash does not continue it */
    uint32_t trianglecount;
    uint32_t* triangleidx; /* trianglecount triangle numbers in file order */
    uint32_t material;     /* index into materials; 0, the default material, for a new group */
    struct VyrGroup* next; /* older group, or NULL */
} VyrGroup;

/* The texture maps of a material, one slot each: the index into VyrMaterial.maps. The reflection
   map (refl) has a slot per -type; every other keyword has one slot (bump, map_Bump and map_bump
   share VYR_MAP_BUMP). */
typedef enum VyrMapSlot {
    VYR_MAP_KA,                /* map_Ka: ambient colour */
    VYR_MAP_KD,                /* map_Kd: diffuse colour */
    VYR_MAP_KS,                /* map_Ks: specular colour */
    VYR_MAP_NS,                /* map_Ns: specular exponent */
    VYR_MAP_D,                 /* map_d: opacity */
    VYR_MAP_KE,                /* map_Ke: emission */
    VYR_MAP_BUMP,              /* bump, map_Bump, map_bump */
    VYR_MAP_DISP,              /* disp: displacement */
    VYR_MAP_DECAL,             /* decal */
    VYR_MAP_NORM,              /* norm: normal map */
    VYR_MAP_PR,                /* map_Pr: roughness */
    VYR_MAP_PM,                /* map_Pm: metallic */
    VYR_MAP_PS,                /* map_Ps: sheen */
    VYR_MAP_REFL_SPHERE,       /* refl -type sphere, also refl without -type */
    VYR_MAP_REFL_CUBE_TOP,     /* refl -type cube_top */
    VYR_MAP_REFL_CUBE_BOTTOM,  /* refl -type cube_bottom */
    VYR_MAP_REFL_CUBE_FRONT,   /* refl -type cube_front */
    VYR_MAP_REFL_CUBE_BACK,    /* refl -type cube_back */
    VYR_MAP_REFL_CUBE_LEFT,    /* refl -type cube_left */
    VYR_MAP_REFL_CUBE_RIGHT,   /* refl -type cube_right */
    VYR_MAP_COUNT
} VyrMapSlot;

/* The options a texture map statement gave: the bits of VyrTextureMap.given. */
enum {
    VYR_OPTION_BLENDU = 1 << 0,
    VYR_OPTION_BLENDV = 1 << 1,
    VYR_OPTION_BOOST = 1 << 2,
    VYR_OPTION_BM = 1 << 3,
    VYR_OPTION_CC = 1 << 4,
    VYR_OPTION_CLAMP = 1 << 5,
    VYR_OPTION_IMFCHAN = 1 << 6,
    VYR_OPTION_MM = 1 << 7,
    VYR_OPTION_O = 1 << 8,
    VYR_OPTION_S = 1 << 9,
    VYR_OPTION_T = 1 << 10,
    VYR_OPTION_TEXRES = 1 << 11,
    VYR_OPTION_TYPE = 1 << 12
};

/* The values of a map's -type, in the order of the reflection slots from VYR_MAP_REFL_SPHERE. */
typedef enum VyrMapType {
    VYR_MAP_TYPE_SPHERE,       /* sphere */
    VYR_MAP_TYPE_CUBE_TOP,     /* cube_top */
    VYR_MAP_TYPE_CUBE_BOTTOM,  /* cube_bottom */
    VYR_MAP_TYPE_CUBE_FRONT,   /* cube_front */
    VYR_MAP_TYPE_CUBE_BACK,    /* cube_back */
    VYR_MAP_TYPE_CUBE_LEFT,    /* cube_left */
    VYR_MAP_TYPE_CUBE_RIGHT,   /* cube_right */
    VYR_MAP_TYPE_COUNT
} VyrMapType;

/* One texture map statement: its file and the options given before it. An option not given holds
   the format's default, so that the values can be used as they are; vyrWriteMTL writes the options
   whose bit is in given, so that a map that a caller fills with zeros and a path is written as the
   path alone. The reader fills a slot without a statement with the defaults and path NULL. */
typedef struct VyrTextureMap {
    char* path;           /* the rest of the line after the options, blanks inside kept, trailing blanks
                             and the line end dropped, however long; NULL: no map */
    uint32_t given;       /* VYR_OPTION_ bits of the options the statement gave */
    bool blendu;          /* -blendu on|off; true */
    bool blendv;          /* -blendv on|off; true */
    bool colourcorrect;   /* -cc on|off; false */
    bool clamp;           /* -clamp on|off; false */
    char channel;         /* -imfchan r, g, b, m, l or z; 0 when not given: the format's default, m for
                             decal, l for the other scalar maps, all channels for colour maps */
    float boost;          /* -boost; 0 when not given */
    float bumpmultiplier; /* -bm; 1 */
    float range[2];       /* -mm base gain; 0 1 */
    float offset[3];      /* -o u [v [w]]; 0 0 0, also for the values a line leaves out */
    float scale[3];       /* -s u [v [w]]; 1 1 1, likewise */
    float turbulence[3];  /* -t u [v [w]]; 0 0 0, likewise */
    int32_t resolution;   /* -texres, saturated to 32 bits; 0 when not given */
    VyrMapType type;      /* -type sphere|cube_top|...; VYR_MAP_TYPE_SPHERE. A reflection's -type is its
                             slot instead, neither kept nor written here; a value outside VyrMapType
                             is not written. Last in the record, so that every field before it keeps
                             its offset */
} VyrTextureMap;

/* The statements a material gave beyond its base fields (Ka, Kd, Ks, Ns): the bits of
   VyrMaterial.given. */
enum {
    VYR_GIVEN_EMISSION = 1 << 0,
    VYR_GIVEN_TRANSMISSION = 1 << 1,
    VYR_GIVEN_REFRACTION = 1 << 2,
    VYR_GIVEN_OPACITY = 1 << 3,
    VYR_GIVEN_ILLUM = 1 << 4,
    VYR_GIVEN_SHARPNESS = 1 << 5,
    VYR_GIVEN_ROUGHNESS = 1 << 6,
    VYR_GIVEN_METALLIC = 1 << 7,
    VYR_GIVEN_SHEEN = 1 << 8,
    VYR_GIVEN_CLEARCOAT = 1 << 9,
    VYR_GIVEN_CLEARCOATROUGHNESS = 1 << 10,
    VYR_GIVEN_ANISOTROPY = 1 << 11,
    VYR_GIVEN_ANISOTROPYROTATION = 1 << 12
};

/* How the numbers of a Tf line are meant. */
typedef enum VyrColourForm {
    VYR_COLOUR_RGB,      /* Tf r g b */
    VYR_COLOUR_XYZ,      /* Tf xyz x y z */
    VYR_COLOUR_SPECTRAL  /* Tf spectral file.rfl factor: the factor in transmission[0] */
} VyrColourForm;

/* A material of the MTL file. The base fields, up to shininess, are read by their own rules (the
   shininess as OpenGL's 0..128 from Ns); the others follow the format. A statement whose line does
   not read whole changes nothing and is kept in extra. A field whose statement the file lacks holds
   the format's default, so that the values can be used as they are; vyrWriteMTL writes the
   statements whose bit is in given, and the maps that have a path, so that a material a caller fills
   with its first five fields and zeros is written as those five alone. Strings and arrays are
   malloc'ed and belong to the model. */
typedef struct VyrMaterial {
    char* name;         /* material 0 is "default" */
    float diffuse[4];   /* red, green, blue, alpha */
    float ambient[4];
    float specular[4];
    float shininess;    /* 128/1000 of the number of the last line whose keyword begins with N, other than
                           Ni, and whose number reads, so Ns 0..1000 gives OpenGL's 0..128; 65 without one.
                           vyrWriteMTL writes its Ns line from this field */
    float exponent;     /* the number of that line as written; 507.8125, the exponent of shininess 65, without
                           one. Not written on its own: the Ns line comes from shininess */
    uint32_t given;     /* VYR_GIVEN_ bits of the statements below that the file gave */
    float emission[3];  /* Ke r [g b] (one number: all three); 0 0 0 */
    float transmission[3]; /* Tf r [g b], Tf xyz x [y z], or Tf spectral file [factor] (the factor, 1 when
                           not given, in all three); 1 1 1 */
    VyrColourForm transmissionform; /* VYR_COLOUR_RGB */
    char* transmissionfile; /* the .rfl file of Tf spectral, else NULL */
    float refraction;   /* Ni; 1 */
    float opacity;      /* d f, d -halo f, or 1 - f of Tr f: the later line wins; 1 */
    bool halo;          /* the last d line had -halo (a Tr line clears it); false */
    int32_t illum;      /* illum, saturated to 32 bits; -1 when not given */
    float sharpness;    /* sharpness; 60 */
    float roughness;    /* Pr; 0 */
    float metallic;     /* Pm; 0 */
    float sheen;        /* Ps; 0 */
    float clearcoat;    /* Pc: thickness; 0 */
    float clearcoatroughness; /* Pcr; 0 */
    float anisotropy;   /* aniso; 0 */
    float anisotropyrotation; /* anisor; 0 */
    VyrTextureMap maps[VYR_MAP_COUNT]; /* by VyrMapSlot; a later line for a slot replaces the earlier */
    uint32_t extracount;
    char** extra;       /* extracount statements the reader does not read, each the whole line from its
                           keyword on, however long, without its line end and the CRs before it, in file
                           order; those before the first newmtl belong to material 0. Comments are not
                           kept. NULL when none */
} VyrMaterial;

/* A stretch of triangles that share a value: from triangle first up to the next run's first, the last
   run to the end. Triangles before the first run have the value 0. */
typedef struct VyrRun {
    uint32_t first;
    uint32_t value;
} VyrRun;

/* A segment of an l line: the vertex and texture coordinate numbers of its two ends, 0 where the
   line's corners give no texture coordinates. */
typedef struct VyrSegment {
    uint32_t vertexidx[2];
    uint32_t uvidx[2];
} VyrSegment;

typedef struct VyrModel {
    char* filepath;           /* the path given to vyrReadOBJ or vyrLoadOBJ, or vyrLoadOBJFromMemory's name */
    char* mtllib;             /* name from the last mtllib line, or NULL */
    uint32_t vertexcount;
    float* vertices;          /* 3 floats per entry, entries 1..vertexcount; always present */
    uint32_t normalcount;
    float* normals;           /* 3 floats per entry, or NULL */
    uint32_t uvcount;
    float* uvs;               /* 2 floats per entry, or NULL */
    uint32_t facetnormcount;
    float* facetnorms;        /* 3 floats per entry, one per triangle, or NULL */
    uint32_t trianglecount;
    VyrTriangle* triangles;   /* trianglecount entries, numbered from 0, in file order */
    uint32_t materialcount;
    VyrMaterial* materials;   /* materialcount entries, or NULL without a material library */
    uint32_t groupcount;
    VyrGroup* groups;         /* newest first; "default" is the last after reading */
    /* What each face was read under, as runs in triangle order: each run starts after the one before
       it and has another value. NULL, with a count of 0, where the value never leaves 0 (the material
       runs: where the file has no usemtl line), so that a file without these statements costs
       nothing. vyrTriangleMaterial, vyrTriangleObject and vyrTriangleSmoothingGroup read them. */
    uint32_t materialruncount;
    VyrRun* materialruns;     /* the usemtl material current at the face, looked up as the group's is;
                                 without runs a triangle takes its group's material, the last usemtl
                                 line's, so after a usemtl line the array is there even with no run in
                                 it (count 0: every face in material 0) */
    uint32_t objectcount;
    char** objects;           /* object names, or NULL without o lines: where faces come before the first
                                 o line, object 0 is "", theirs; then every o line's name (the rest of the
                                 line, blanks at either end dropped), in the order first named */
    uint32_t objectruncount;
    VyrRun* objectruns;       /* the object of the o line current at the face */
    uint32_t smoothingruncount;
    VyrRun* smoothingruns;    /* the smoothing group of the s line current at the face: its number, 0
                                 for "s off" and "s 0" (and a word that is no number) */
    float* colors;            /* 3 floats per entry, numbered as the vertices (entries 1..vertexcount),
                                 from v lines of six numbers (x y z r g b, the colour when all three read);
                                 1 1 1 for a vertex whose line has none; NULL when no v line has one */
    uint32_t segmentcount;
    VyrSegment* segments;     /* every pair of neighbouring corners of the l lines, in file order; the
                                 corners are read as a face's are, negative numbers counting back as
                                 theirs; NULL without l lines */
    uint32_t pointcount;
    uint32_t* points;         /* the vertex numbers of the p lines' corners, in file order; NULL without */
} VyrModel;

/* ---- Version (interface/version.cpp) ---- */

/* The version of the library that runs, (major << 16) | (minor << 8) | patch, to compare with the
   header's VYR_VERSION_ macros when the library is shared. Asserts nothing. */
VYR_API uint32_t vyrVersion(void);

/* ---- Values as text (common/text.cpp) ---- */

/* Writes into text the shortest text that reads back (strtof) as the same float: the fewest
   significant digits that do, in plain form (zeros where the exponent puts them) or exponent form,
   whichever is shorter, plain on a tie: "0.8", "20", "1e+07", "67108870", "1.5e+10"; "inf",
   "-inf", "nan" or "-nan" for the others. The MTL writer writes the same digits in printf's "%g"
   form. Returns its length; text ends in '\0'.
   Asserts text. */
VYR_API size_t vyrFloatText(float value, char text[16]);
/* The mode that words name: one or more of "flat" (VYR_FLAT_NORMALS), "smooth" (VYR_SMOOTH_NORMALS),
   "texcoords" (VYR_TEXCOORDS), "colors" (VYR_COLORS) and "materials" (VYR_MATERIALS), separated by
   commas, as vyr convert --mode, the Python package and the web package take them. *known is false,
   and the mode 0, when any word (also an empty one) is none of these. Asserts words, known. */
VYR_API VyrMode vyrParseMode(const char* words, bool* known);

/* ---- Record and look-ups (model/model.cpp) ---- */

/* The group named exactly name, or NULL. Asserts model. */
VYR_API VyrGroup* vyrLookupGroup(const VyrModel* model, const char* name);
/* The group named name; creates it at the head of the list when there is none. Asserts model. */
VYR_API VyrGroup* vyrObtainGroup(VyrModel* model, const char* name);
/* Index of the first material named name; else prints a notice on standard output and returns 0.
   Asserts model. */
VYR_API uint32_t vyrFindMaterial(const VyrModel* model, const char* name);
/* A new string with everything of path up to and including its last '/', or "" without one.
   The caller frees it. Asserts nothing. */
VYR_API char* vyrPathDirectory(const char* path);
/* A new string with the directory the model's material library is read from and its maps are found
   from, up to and including its last '/': the OBJ path's directory and the mtllib name's (the OBJ
   path's alone without an mtllib name), or "" for the working directory. The caller frees it.
   Asserts model. */
VYR_API char* vyrMaterialDirectory(const VyrModel* model);
/* The statement that writes a map slot in an MTL file, as vyrWriteMTL writes it: "map_Kd", "bump",
   ..., a reflection's with its type ("refl -type cube_top"). The string is the library's. Asserts
   slot < VYR_MAP_COUNT. */
VYR_API const char* vyrMapKeyword(VyrMapSlot slot);
/* The name of a map option as a statement gives it, without its '-': "clamp" for VYR_OPTION_CLAMP,
   "o", "type", ...; NULL for a value that is not one VYR_OPTION_ bit. The string is the library's.
   Asserts nothing. */
VYR_API const char* vyrMapOptionName(uint32_t option);
/* The word of a -type, as vyrWriteMTL writes it: "sphere", "cube_top", ... The string is the
   library's. Asserts type < VYR_MAP_TYPE_COUNT. */
VYR_API const char* vyrMapTypeName(VyrMapType type);
/* The file on disk of the map in slot of material, a material of model: a new string that the caller
   frees, or NULL when the slot has no path or no file is found. A map is looked for as written,
   relative to the directory of the model's material library (the OBJ path's directory, up to its last
   '/', and the mtllib name's, up to its last '/'; the OBJ path's alone without an mtllib name), and
   an absolute one where it is; a name with backslashes, as files from Windows write it, is looked for
   then with slashes in their place. Looks at the disk, also for a model read through VyrFileAccess or
   from memory. Asserts model, material, slot < VYR_MAP_COUNT. */
VYR_API char* vyrMapPath(const VyrModel* model, const VyrMaterial* material, VyrMapSlot slot);
/* The mode vyrDraw draws model under: mode less what the model lacks (VYR_VERTEX_COLORS without
   colors), smooth normals winning over flat, materials over colours and vertex colours over colours,
   each dropped bit reported with vyrDraw's warning on standard output. Needs no OpenGL. Asserts model. */
VYR_API VyrMode vyrDrawMode(const VyrModel* model, VyrMode mode);
/* The mode that writes and draws what the model has: VYR_SMOOTH_NORMALS with normals, else
   VYR_FLAT_NORMALS with facet normals; VYR_TEXCOORDS with texture coordinates; VYR_MATERIALS with a
   material table. Asserts model. */
VYR_API VyrMode vyrModelMode(const VyrModel* model);
/* Whether a material is drawn blended: its opacity given (d or Tr) and below 1. Asserts material. */
VYR_API bool vyrMaterialTranslucent(const VyrMaterial* material);
/* The material of a triangle: the value of its material run, or, in a model without material runs,
   the material of the group that lists it (the newest such group; 0 when none does; a look through
   the groups, so loops over many triangles should take a group's material instead). Asserts model,
   triangle < trianglecount. */
VYR_API uint32_t vyrTriangleMaterial(const VyrModel* model, uint32_t triangle);
/* The material of every triangle, as vyrTriangleMaterial gives it, into materials[0..trianglecount-1]:
   one pass over the runs, or over the groups without them, for loops over every triangle. Asserts
   model, and materials when the model has triangles. */
VYR_API void vyrTriangleMaterials(const VyrModel* model, uint32_t* materials);
/* The material triangle group->triangleidx[i] is drawn in, the one rule of vyrDraw, the GPU arrays
   and the tool: its own (vyrTriangleMaterial) in a model with material runs, else the group's. One
   look-up, no walk through the groups. Asserts model, group, i < group->trianglecount. */
VYR_API uint32_t vyrDrawnMaterial(const VyrModel* model, const VyrGroup* group, uint32_t i);
/* The object of a triangle, an index into objects: the value of its object run, 0 without runs.
   Asserts model, triangle < trianglecount. */
VYR_API uint32_t vyrTriangleObject(const VyrModel* model, uint32_t triangle);
/* The smoothing group of a triangle: the value of its smoothing run, 0 (none) without runs. Asserts
   model, triangle < trianglecount. */
VYR_API uint32_t vyrTriangleSmoothingGroup(const VyrModel* model, uint32_t triangle);
/* Releases the model and everything it owns. Asserts model. */
VYR_API void vyrFreeModel(VyrModel* model);

/* ---- Vector helpers (model/vector.cpp) ---- */

/* second when it is strictly greater than first, else first (also when either is NaN). */
VYR_API float vyrMaxf(float first, float second);
/* -f when f < 0, else f: -0 and NaN come back unchanged. */
VYR_API float vyrAbsf(float f);
/* u.v, summed x, y, z. Asserts u, v. */
VYR_API float vyrDot3(const float* u, const float* v);
/* n = u x v; n must not overlap u or v. Asserts u, v, n. */
VYR_API void vyrCross3(const float* u, const float* v, float* n);
/* Divides v by its length in place; a zero vector becomes NaNs. Asserts v. */
VYR_API void vyrNormalize3(float* v);
/* True when every component differs by strictly less than tolerance (never for tolerance <= 0).
   Asserts nothing. */
VYR_API bool vyrNear3(const float* first, const float* second, float tolerance);

/* ---- Reading (reading/readobj.cpp, reading/readmtl.cpp) ---- */

/* Reads the OBJ file at path, and the MTL file its mtllib line names, into a new model that the
   caller releases with vyrFreeModel. Negative corner numbers count back from the latest entry read;
   every stored index lies inside its array, and is 0 where the face's form or the file gives none.
   A face of n corners gives n - 2 triangles in a row: the fan from its first corner where every fan
   triangle turns the face's way (every convex face), else triangles of its corners cut by ear
   clipping in its plane, so that each lies inside it; an outline that walks in to a hole along a
   bridge and back out is tiled around the hole, and one that touches itself at a corner has
   triangles of no area there (a face that crosses itself still gives n - 2).
   Files as other programs write them: a UTF-8 byte order mark is skipped, CR LF line ends are line
   ends, empty places after a corner's number belong to it ("f 1/ 2/ 3/"), and a backslash before a
   line end continues the data of the line. Keywords are told apart by their first letter (v, vt, vn
   by the second): another v keyword ("vp") is fatal, other unknown ones are skipped. Skipped lines
   (comments, s, o, ...) and g, mtllib and usemtl lines end at most 127 bytes after their keyword,
   line end included: the rest is read as new statements. The file may be read twice, so it must be
   a regular file or a block device (a pipe or a terminal is refused); more than 4294967295 entries
   of a kind is a fatal error. Numbers read the same in every locale. Never returns NULL: a fatal
   input error (also a corner number outside its array, or running out of memory) ends the process.
   Asserts nothing.
   Files of 4 MiB and more are read on up to as many threads as the cores this process may run on
   (its CPU affinity, at most 256), or as the environment variable VYR_THREADS says (decimal digits
   only, from 1; more than 256 counts as 256; 1 reads on the calling thread alone; any other value is
   ignored), never more than one per chunk of at least 1 MiB. The model, messages and status are the
   same whatever the number; messages and progress calls come from the calling thread only. */
VYR_API VyrModel* vyrReadOBJ(const char* path);
/* Reads the MTL file name, beside model->filepath, into model->materials (replacing any table); a group
   or a face (its material run) whose material index the new table lacks gets material 0. Entry 0 is
   "default". Keywords are matched
   exactly for the statements of VyrMaterial after shininess; the others of the base record by their
   first letter: any other keyword beginning with n starts a material (norm does not),
   Ka, Kd and Ks by the second letter, any other keyword beginning with N is Ns (Ni is not). Those of
   the base record read their numbers, and what follows them on the line is read as new statements;
   every other line is read to its line end, however long. Comments are skipped. A file that cannot
   be read ends the process (vyrLoadMTL returns the error instead). Asserts model. */
VYR_API void vyrReadMTL(VyrModel* model, const char* name);

/* ---- Embedding: errors as results, memory input, routed messages, progress (interface/embed.cpp) ---- */

enum {
    /* A material library that cannot be read is a warning (to the message handler, else on standard
       output) instead of a fatal error; the model keeps the table of the last mtllib line whose
       library could be read, the default material alone when none could. */
    VYR_LOAD_MTL_OPTIONAL = 1
};

/* Reads like vyrReadOBJ (options 0), but never ends the process: on any fatal error returns NULL,
   releases everything it made, and sets *error to a malloc'ed copy of the line vyrReadOBJ would
   print, line end included (the caller frees it; NULL only when not even that line could be
   allocated); on success sets *error to NULL. Asserts path, error. */
VYR_API VyrModel* vyrLoadOBJ(const char* path, uint32_t options, char** error);
/* The same from memory: obj holds objsize bytes of OBJ text, and every mtllib line reads the
   mtlsize bytes at mtl (mtl NULL: every mtllib line fails as a missing file would). name stands
   for the path in messages and becomes model->filepath. Nothing is copied: the bytes must stay
   valid during the call only. Asserts name, obj (when objsize > 0), error. */
VYR_API VyrModel* vyrLoadOBJFromMemory(const char* name, const char* obj, size_t objsize,
                               const char* mtl, size_t mtlsize, uint32_t options, char** error);
/* Writes like vyrWriteOBJ, but returns false with *error set (malloc'ed, line end included; NULL only
   when not even that line could be allocated) instead of ending the process, leaving the files as a
   failed vyrWriteOBJ does. true and *error NULL on success. Asserts model, filename, error. */
VYR_API bool vyrSaveOBJ(const VyrModel* model, const char* filename, VyrMode mode, char** error);

/* Every line the library prints and then goes on (warnings, notices, reports such as an unused
   vertex) is handed to handler(line, user) instead of being printed; line is as it would be printed,
   line end included, and valid during the call only. NULL restores printing. Fatal lines are not
   handed over. Set it before other threads use the library. It is the default of every call: a call
   whose options give a handler of its own uses that one instead. */
typedef void (*VyrMessageHandler)(const char* line, void* user);
VYR_API void vyrSetMessageHandler(VyrMessageHandler handler, void* user);
/* Sends line, a whole message with its line end, where the library sends its own warnings: to the
   handler of the call in progress on this thread, else the process-wide one, else printed on standard
   output. The drawing library's warnings take this route. Asserts line. */
VYR_API void vyrReport(const char* line);

/* Long steps call handler(step, done, user) as they go: step is "vyrReadOBJ" (also for vyrLoadOBJ,
   vyrLoadOBJWith, vyrLoadOBJFromMemory and vyrLoadOBJFromMemoryWith), "vyrMergeVectors", "vyrWeldVertices", "vyrVertexNormals",
   "vyrSmoothingGroupNormals" or "vyrWriteOBJ" (also for vyrSaveOBJ and vyrSaveOBJWith); done rises from 0 to 1, and every step that starts ends with a call with done exactly
   1, also when it fails. At most 258 calls a step. NULL (the default) turns it off. Set it before other
   threads use the library. It is the default of every call, as for vyrSetMessageHandler. */
typedef void (*VyrProgressHandler)(const char* step, double done, void* user);
VYR_API void vyrSetProgressHandler(VyrProgressHandler handler, void* user);

/* ---- Options per call: handlers, threads and file access for one read or write (interface/embed.cpp) ---- */

/* Where a read takes its files from, in place of the disk: the OBJ file and every material library
   are opened by path, as the reader builds it (a library's path is the OBJ path's directory, up to
   its last '/', and the mtllib name), read front to back and closed. open(path, user) returns a
   handle, or NULL when the file cannot be opened (the reader then says what it says of a missing
   file). read(handle, buffer, size, user) stores up to size bytes (at least 1 before the end, fewer
   than size whenever it likes) and returns their number, 0 at the end; any value above size, such
   as (size_t)-1, is a read error, which the reader reports as it reports one on disk.
   close(handle, user) is called once for every handle open returned, also when the read fails. The
   reader reads a file twice and counts its lines for an error message by opening it again, and
   skips a UTF-8 byte order mark at every start. Since the size of such a file is unknown, it is read
   on the calling thread alone and its progress has only its first and last calls (VyrFileSource
   tells the size). The callbacks are called on the calling thread only. */
typedef struct VyrFileAccess {
    void* (*open)(const char* path, void* user);
    size_t (*read)(void* handle, char* buffer, size_t size, void* user);
    void (*close)(void* handle, void* user);
    void* user;
} VyrFileAccess;

/* What VyrFileSource.filesize returns for a file whose size it cannot tell. */
#define VYR_SIZE_UNKNOWN UINT64_MAX

/* VyrFileAccess in a record that can grow, sized as VyrLoadOptions is (size 0: this header's
   record), which can also tell a file's size: filesize(handle, user), for a handle open returned,
   gives the number of bytes the file holds, or VYR_SIZE_UNKNOWN; NULL: every size is unknown. An
   OBJ file whose size is known and calls for threads (as the size of a file on disk does: 4 MiB
   and more, and a thread count above 1) is first read whole into memory of its size, on the
   calling thread, and then read on threads as vyrLoadOBJFromMemory reads memory, so that the
   callbacks are still called on the calling thread only; the model, messages and status are those
   of the same file on disk. What read gives up to its end is the file, whatever the size said: a
   size too small costs time, one too large memory. A file that cannot be read whole is read again
   as through VyrFileAccess, and so are other files and every material library. */
typedef struct VyrFileSource {
    size_t size;                        /* sizeof(VyrFileSource), or 0; else at least sizeof(size_t) */
    void* (*open)(const char* path, void* user);
    size_t (*read)(void* handle, char* buffer, size_t size, void* user);
    void (*close)(void* handle, void* user);
    void* user;
    uint64_t (*filesize)(void* handle, void* user); /* NULL (the default): sizes unknown */
} VyrFileSource;

/* What ended a read that failed: a file that could not be opened or read (the OBJ file, or its
   material library when that is not optional), memory, or content the reader refuses (every other
   fatal error). */
typedef enum VyrLoadFailure {
    VYR_LOAD_SUCCEEDED = 0,
    VYR_LOAD_FILE_FAILED = 1,
    VYR_LOAD_OUT_OF_MEMORY = 2,
    VYR_LOAD_CONTENT_REFUSED = 3
} VyrLoadFailure;

/* What one vyrLoadOBJWith, vyrLoadOBJFromMemoryWith or vyrLoadMTL call uses. Every field's default
   is 0 or NULL, so that a record started as {0} (or from vyrDefaultLoadOptions()) holds the
   defaults until a field is set. size tells which fields the caller's record holds, so that the
   record can grow: the library reads only the fields that the first size bytes hold whole and takes
   the defaults for the others; fields past what it knows, from a newer header, are ignored. size 0
   (a record started as {0}) reads the fields up to source, those of this header: a field that a
   later header adds is read only from a record whose size is set. A handler left NULL falls back to
   the one set by vyrSetMessageHandler or vyrSetProgressHandler, and then to printing or to none.
   Messages and progress calls of the call, also those of the functions it calls (vyrFindMaterial's
   notice), reach its handlers, on the calling thread, and no other call's. */
typedef struct VyrLoadOptions {
    size_t size;                        /* sizeof(VyrLoadOptions), or 0; else at least sizeof(size_t) */
    uint32_t flags;                     /* VYR_LOAD_MTL_OPTIONAL, or 0 (the default) */
    VyrMessageHandler messagehandler;   /* NULL (the default): the process-wide one */
    void* messageuser;
    VyrProgressHandler progresshandler; /* NULL (the default): the process-wide one */
    void* progressuser;
    unsigned threads;                   /* at most this many threads (more than 256 count as 256); 0, the
                                           default: as vyrReadOBJ decides (VYR_THREADS, else the cores) */
    const VyrFileAccess* access;        /* NULL (the default): the disk */
    VyrLoadFailure* failure;            /* where the call stores what ended it (VYR_LOAD_SUCCEEDED
                                           when it read the model); NULL (the default): nowhere */
    const VyrFileSource* source;        /* NULL (the default): access; when given, read in its place */
} VyrLoadOptions;

/* What one vyrSaveOBJWith or vyrSaveMTL call uses; size ({0} included), defaults and handlers as for
   VyrLoadOptions. */
typedef struct VyrSaveOptions {
    size_t size;                        /* sizeof(VyrSaveOptions), or 0; else at least sizeof(size_t) */
    VyrMessageHandler messagehandler;   /* NULL (the default): the process-wide one */
    void* messageuser;
    VyrProgressHandler progresshandler; /* NULL (the default): the process-wide one */
    void* progressuser;
} VyrSaveOptions;

/* The defaults, with size set: every other field 0 or NULL. Asserts nothing. */
VYR_API VyrLoadOptions vyrDefaultLoadOptions(void);
VYR_API VyrSaveOptions vyrDefaultSaveOptions(void);

/* Reads like vyrLoadOBJ, with what options says (NULL: the defaults, which read as vyrLoadOBJ with
   flags 0 does); errors as results, as for vyrLoadOBJ. Asserts path, error, options->size of 0 or
   at least sizeof(size_t) when options is given (the same of source->size), and open, read and
   close of the file access or source taken. */
VYR_API VyrModel* vyrLoadOBJWith(const char* path, const VyrLoadOptions* options, char** error);
/* Reads like vyrLoadOBJFromMemory, with what options says (NULL: the defaults): its flags, handlers,
   threads and failure. Every mtllib line reads the mtlsize bytes at mtl when mtl is given, else
   through the options' source or access, else fails as a missing file would; the OBJ text is never
   read through them. vyrLoadOBJFromMemory is this call with options of its flags alone. Asserts
   name, obj (when objsize > 0), error, and options as vyrLoadOBJWith does. */
VYR_API VyrModel* vyrLoadOBJFromMemoryWith(const char* name, const char* obj, size_t objsize, const char* mtl,
                                           size_t mtlsize, const VyrLoadOptions* options, char** error);
/* Reads like vyrReadMTL, with what options says (NULL: the defaults; threads are not used), but
   never ends the process: on any fatal error returns false with *error set as by vyrLoadOBJ and the
   model's table as it was; with VYR_LOAD_MTL_OPTIONAL a library that cannot be read is a warning,
   which keeps the table, or gives the default material alone when the model has none. true and
   *error NULL on success. Asserts model, name, error, and options as vyrLoadOBJWith does. */
VYR_API bool vyrLoadMTL(VyrModel* model, const char* name, const VyrLoadOptions* options, char** error);
/* Writes like vyrSaveOBJ, with the handlers options gives (NULL: the defaults); errors as results, as
   for vyrSaveOBJ. Asserts model, filename, error, and options->size of 0 or at least sizeof(size_t)
   when options is given. */
VYR_API bool vyrSaveOBJWith(const VyrModel* model, const char* filename, VyrMode mode, const VyrSaveOptions* options,
                    char** error);
/* Writes like vyrWriteMTL, with the handlers options gives (NULL: the defaults), but returns false
   with *error set (as for vyrSaveOBJ) instead of ending the process, leaving the file as a failed
   vyrWriteMTL does. true and *error NULL on success. Asserts model, objpath, mtlname, error, and
   options as vyrSaveOBJWith does. */
VYR_API bool vyrSaveMTL(const VyrModel* model, const char* objpath, const char* mtlname, const VyrSaveOptions* options,
                        char** error);

/* ---- Bounds, fitting, scaling and winding (model/bounds.cpp) ---- */

/* Stores the size |max| + |min| of x, y and z into dimensions[0..2]; 0, 0, 0 without vertices.
   Asserts model, model->vertices, dimensions. */
VYR_API void vyrExtents(const VyrModel* model, float* dimensions);
/* Stores the smallest and the largest coordinate of x, y and z into min[0..2] and max[0..2], NaN
   coordinates skipped; an axis without a number (no vertices, or all NaN) gets min +inf and max -inf.
   Asserts model, model->vertices, min, max. */
VYR_API void vyrBounds(const VyrModel* model, float min[3], float max[3]);
/* Centres the middle of the model's bounds on the origin and scales by 2 over the largest vyrExtents
   size, measured before centring: a model away from the origin ends inside the cube -1..1 without
   filling it. Returns the factor (1 when there is nothing to scale). Asserts model, model->vertices. */
VYR_API float vyrFitUnitCube(VyrModel* model);
/* Multiplies every vertex by factor; normals are left alone. Asserts nothing. */
VYR_API void vyrScaleModel(VyrModel* model, float factor);
/* Reverses every triangle's winding and negates facet and vertex normals. Asserts model. */
VYR_API void vyrFlipWinding(VyrModel* model);

/* ---- Normals (model/normals.cpp) ---- */

/* Replaces facetnorms with one unit normal per triangle and sets every facetidx; a degenerate
   (zero-area) triangle gets NaNs. Needs every vertexidx to name a vertex. Asserts model, model->vertices. */
VYR_API void vyrComputeFacetNormals(VyrModel* model);
/* Replaces normals with per-corner normals: around each vertex the facets within angle degrees of
   the reference facet (that of the highest-numbered triangle using the vertex; an angle above 180
   counts as 180) share one smoothed normal, the other corners get a copy of their facet normal
   each. Every corner whose vertexidx names a vertex gets a new normalidx, the others keep theirs;
   normalcount is at most 3 * trianglecount. A vertex no triangle uses is reported on standard
   error. Needs valid facetidx in every triangle. Asserts model, model->facetnorms. */
VYR_API void vyrVertexNormals(VyrModel* model, float angle);
/* Replaces normals with per-corner normals from the smoothing groups (vyrTriangleSmoothingGroup): the
   corners of one vertex in one non-zero group share one normal, so that two groups meeting at a vertex
   keep their crease there. It is the normalized sum of their facet normals, each weighted by its
   triangle's area (where vyrVertexNormals weights none), so that a sliver barely turns it. A degenerate
   triangle (a facet normal that is not finite, as vyrComputeFacetNormals gives one of zero area), or one
   with a corner whose vertexidx names no vertex, adds nothing, though its corners share. A shared normal
   with nothing to sum (every triangle there degenerate, or facets that cancel to zero) is the zero
   vector. A corner in group 0 or whose vertexidx names no vertex gets a copy of its facet normal, the
   zero vector for a degenerate triangle: no normal is NaN. Every corner gets a new normalidx, numbered
   in triangle and corner order as first met; normalcount is at most 3 * trianglecount. Needs valid
   facetidx in every triangle. Asserts model, model->facetnorms, model->vertices. */
VYR_API void vyrSmoothingGroupNormals(VyrModel* model);

/* ---- Texture coordinates (model/texcoords.cpp) ---- */

/* Replaces uvs with one coordinate per vertex, projected onto the x-z plane and scaled by 2 over the
   largest size (vyrExtents), and points the uvidx of every corner of a grouped triangle at its vertex.
   The model is not centred first: after vyrFitUnitCube every coordinate lies in [0, 1]. No vertices
   give no coordinates; all sizes 0 give every vertex (0.5, 0.5). Asserts model. */
VYR_API void vyrPlanarTexCoords(VyrModel* model);
/* Replaces uvs with one sphere-map coordinate per normal, (theta, phi) / pi in single precision, and
   points the uvidx of every corner of a grouped triangle at its normal. Asserts model, model->normals. */
VYR_API void vyrSphereTexCoords(VyrModel* model);

/* ---- Welding (model/weld.cpp) ---- */

/* Collects the distinct vectors of vectors[1..*numvectors] into a new array that the caller frees,
   with room for the input count + 1 entries, and sets *numvectors to their number. A vector merges
   into the lowest-numbered retained vector that vyrNear3 finds near it; representatives keep the
   order in which they first occur; a tolerance <= 0 merges nothing. Each input's x is overwritten
   with the index of its representative as a float: exact up to 16,777,216 (2^24) retained vectors;
   beyond that an index becomes the nearest float (16,777,217 reads 16,777,216), so callers with
   more vectors than that should weld with vyrWeldVertices, which keeps indices exact. Asserts nothing. */
VYR_API float* vyrMergeVectors(float* vectors, uint32_t* numvectors, float tolerance);
/* Merges vertices as vyrMergeVectors does, re-points every corner's vertexidx that names a vertex
   (exactly, whatever the count), and every segment end and point that names one, and replaces vertices
   with an array of exactly the new count; vertices
   no triangle names are kept. Colours follow their vertices: a merged vertex keeps the colour of the
   first of those merged into it. Normals, texture coordinates and groups are left alone. Asserts nothing. */
VYR_API void vyrWeldVertices(VyrModel* model, float tolerance);

/* ---- Writing (writing/writeobj.cpp, writing/writemtl.cpp, writing/outfile.cpp) ---- */

/* Writes the model as OBJ text to filename under mode, and with VYR_MATERIALS and an mtllib name
   its MTL file beside it. What the model lacks is dropped with a warning on standard output (before
   any file is opened); smooth normals win over flat ones, materials over colours. An mtllib name
   that is absolute or climbs with ".." is reduced to its last component, so the material file stays
   beside the OBJ file. Numbers are written with a decimal point whatever the locale. A face that
   has no texture coordinate or normal (index 0) at some corner is written without that place, and a
   name only up to its first line end, so that what is written reads back. Groups are written newest
   first, each a g line, under materials a usemtl line, and its faces. Runs are written so that each
   face reads back with its own values: with material runs (under materials) a usemtl line comes
   before each face whose material differs from the one written before it in the group, and the
   group's own material once more after its faces where the last differs; with object runs every
   object name is written in table order before the first face outside object 0 (after the last face
   when there is none), then an o line where a face's object changes ("o " alone for object 0); with
   smoothing runs an "s N" or "s off" line where a face's smoothing group changes. A model without
   runs or objects gets none of these lines. After the faces (and the object names written after
   them), a model with segments gets a "# N segments" line and l lines, and one with points a
   "# N points" line and p lines of at most 16 points, so that they read back as the same lists: a
   segment starts a new l line unless its first end is the last corner of the line before as written,
   and a segment's corners are "v/t" where the mode writes texture coordinates and both its ends have
   one (an l line's corners all take the form of its first), else "v". A model without segments or
   points gets none of these lines. Each file is written to
   an unnamed new file beside it and replaces the old one only once completely written: a file that
   cannot be opened or written (also one the caller may not write) prints a line on standard error
   and ends the process with status 1, leaving earlier files as they were, except that the MTL file
   is already replaced when only the OBJ file's last rename fails. A killed process can leave a
   ".vyr<pid>-<n>.tmp" file beside it where unnamed files cannot be used (elsewhere only in the
   instant between naming and renaming). A symbolic link is followed; a target that is not a regular
   file (a device) is written in place. Asserts model. */
VYR_API void vyrWriteOBJ(const VyrModel* model, const char* filename, VyrMode mode);
/* Writes every material, material 0 first, with Ns back on the file's 0..1000 scale from shininess, then
   the statements in its given bits, its maps that have a path (with the options in their given bits;
   a reflection with the -type of its slot) and its kept statements, each number with the fewest digits that read
   back the same (infinities as 1e999), into mtlname (reduced as vyrWriteOBJ reduces an mtllib name; one
   that names no file fails) in the directory of objpath, up to its last '/'. Failures as for vyrWriteOBJ, which writes its MTL file itself
   (vyrSaveMTL returns them instead). Asserts model. */
VYR_API void vyrWriteMTL(const VyrModel* model, const char* objpath, const char* mtlname);

/* Appends size bytes at bytes to the file that vyrSaveFile writes; sink is the one vyrSaveFile gave. */
typedef void (*VyrPutBytes)(void* sink, const void* bytes, size_t size);
/* Hands the whole content of a file, in order, to put(sink, ...), user as vyrSaveFile was given it. */
typedef void (*VyrProduceFile)(VyrPutBytes put, void* sink, void* user);
/* Writes the file at path from the bytes that produce hands to put, called once, as vyrWriteOBJ writes
   its files: to an unnamed new file beside it that replaces the old one only once completely written
   and flushed, so that a failure leaves an earlier file of that name as it was and no partial file.
   Messages begin with function ("<function>() failed: can't open file "<path>" to write.\n"; NULL:
   "vyrSaveFile"). Returns false with *error set, as vyrSaveOBJ does, when the file could not be
   written; true and *error NULL otherwise. Asserts path, produce, error. */
VYR_API bool vyrSaveFile(const char* path, const char* function, VyrProduceFile produce, void* user, char** error);

/* ---- GPU arrays (model/gpuarrays.cpp) ---- */

/* The model as GPU buffers take it: one GPU vertex per distinct corner (its vertex, normal and
   texture coordinate together), its attributes in arrays of one entry per GPU vertex, numbered from
   0, and the triangles as indices into them, one range per draw. The triangles are those vyrDraw
   draws, group by group (a triangle two groups list comes twice), each in the material it is drawn
   in (vyrDrawnMaterial). A corner's normal is its own (normalidx, where the model has normals and
   the corner one), else its triangle's facet normal (where the model has facet normals), else 0 0 0;
   its texture coordinate is its own, else 0 0; its colour its vertex's.
   flags 0: the draws in material order, one per material that has triangles (vertexfirst 0 and
   vertexcount trianglevertexcount each); the GPU vertices numbered as their corners are first met in
   drawing order. Then the segments' ends and the points, unlit: corners without a normal (and, for
   a point, without a texture coordinate), numbered after the triangles' so that those keep their
   numbers, and sharing a GPU vertex with a triangle's corner only where that has no normal either.
   VYR_GPU_BY_OBJECT: the draws by object in table order, then by material, one per pair that has
   triangles, each of drawing order within; the GPU vertices numbered object by object, as their
   corners are first met in the object's draws, so that each object's vertices are one range of
   their own (a corner two objects share gives a vertex in each) and every draw of an object gives
   that range. The segments' ends and the points have a range of their own after all the objects',
   trianglevertexcount .. vertexcount-1, shared with no triangle. */

/* One range of GpuArrays.indices: the triangles of one material (and, with VYR_GPU_BY_OBJECT, one object). */
typedef struct VyrGpuDraw {
    uint32_t material;     /* index into model->materials (0 without a table) */
    uint32_t object;       /* index into model->objects; 0 without VYR_GPU_BY_OBJECT or without objects */
    uint32_t first;        /* first index in indices */
    uint32_t count;        /* number of indices, 3 per triangle */
    uint32_t vertexfirst;  /* the GPU vertices this draw's indices use lie in vertexfirst .. vertexfirst+vertexcount-1 */
    uint32_t vertexcount;  /* (with VYR_GPU_BY_OBJECT every object's vertices are one such range of their own) */
} VyrGpuDraw;

/* The flags of vyrGpuArrays. */
enum { VYR_GPU_BY_OBJECT = 1u << 0 /* draws and GPU vertices object by object */ };

/* Each array is NULL when it has no entry. */
typedef struct VyrGpuArrays {
    uint32_t vertexcount;          /* GPU vertices */
    float* positions;              /* 3 per GPU vertex */
    float* normals;                /* 3 per GPU vertex, or NULL when the model has neither normals nor facet normals */
    float* uvs;                    /* 2 per GPU vertex, or NULL without texture coordinates */
    float* colors;                 /* 3 per GPU vertex, or NULL without vertex colours */
    uint32_t indexcount;  uint32_t* indices;      /* triangles' corners, 3 per triangle, ordered by draw */
    uint32_t drawcount;   VyrGpuDraw* draws;
    uint32_t segmentcount; uint32_t* segments;    /* 2 GPU vertices per segment of the l lines, file order
                                                     (2 * segmentcount entries) */
    uint32_t pointcount;  uint32_t* points;       /* 1 GPU vertex per p corner, file order */
    uint32_t trianglevertexcount;  /* the triangles' GPU vertices are 0 .. trianglevertexcount-1 */
} VyrGpuArrays;

/* The GPU arrays of model under flags (VYR_GPU_BY_OBJECT or 0; other bits are ignored), in a new
   record that the caller releases with vyrFreeGpuArrays; the model is only read, and the arrays
   are the record's own. NULL only when memory runs out. Asserts model. */
VYR_API VyrGpuArrays* vyrGpuArrays(const VyrModel* model, uint32_t flags);
/* Releases the record and its arrays; NULL does nothing. Asserts nothing. */
VYR_API void vyrFreeGpuArrays(VyrGpuArrays* arrays);

/* ---- Drawing (drawing/draw.cpp, drawing/textures.cpp, library vyrdraw; needs a current OpenGL context) ---- */

/* Sends every group's triangles in immediate mode under mode, dropping with a warning what the model
   lacks. Under materials or colours a group sends its material, the group's, before its triangles;
   in a model with material runs each triangle is drawn in its own (vyrTriangleMaterial): the group
   starts with its first triangle's, and before each triangle whose material differs from the one
   before it the batch ends, the material is sent and a new batch begins. A material whose given has
   VYR_GIVEN_OPACITY and whose opacity is below 1 is blended: alpha opacity, source alpha over one
   minus it, the depth buffer tested but not written, so that nothing translucent hides what is drawn
   after it (the groups are not sorted: what lies behind a translucent group and is drawn after it
   covers it); a material filled with zeros by a caller draws opaque: its given has no VYR_GIVEN_OPACITY.
   Under vertex colours every vertex sent is preceded by its colour, and colour tracking takes it into
   lit triangles: glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE) under materials, so that each keeps
   its ambient, specular and shininess, else GL_AMBIENT_AND_DIFFUSE. After the triangles, in a model
   that has them, the segments are sent as GL_LINES and then the points as GL_POINTS, unlit:
   GL_LIGHTING is disabled between glPushAttrib(GL_ENABLE_BIT) and glPopAttrib, and they take their
   vertices' colours under vertex colours, else the current colour. Leaves GL_COLOR_MATERIAL enabled
   under colours and vertex colours, disabled under materials alone (else as it was), blending, the
   depth mask and texturing as they were, and the last material, colour, normal and texture
   coordinate current. Keeps nothing between calls. Asserts model, model->vertices. */
VYR_API void vyrDraw(const VyrModel* model, VyrMode mode);
/* Records what vyrDraw(model, mode) sends in a new display list and returns its name; the warnings
   are printed once, while compiling. Deleting the list is the caller's business. Asserts what vyrDraw
   asserts. */
VYR_API uint32_t vyrCompileList(const VyrModel* model, VyrMode mode);

/* The OpenGL textures of a model's materials, from vyrLoadTextures: names[m] is the texture of
   material m's diffuse map (VYR_MAP_KD), 0 for a material without one that could be read. The
   textures belong to the context that was current when they were loaded (and those sharing with it). */
typedef struct VyrTextures {
    uint32_t count;  /* the model's materialcount when loaded */
    uint32_t* names; /* count texture names, or NULL when count is 0 */
} VyrTextures;

/* Reads the image of every material's diffuse map, found with vyrMapPath, into a texture of the
   current context: RGBA, mipmapped, repeated beyond 0..1 (held at its edges where the map says
   -clamp on), its bottom row at t = 0. PNG, JPEG, TGA,
   BMP, PSD, GIF, HDR, PIC and PNM files are read. A map whose file is not found or cannot be read is
   a warning through vyrReport, and its material keeps its colour. Leaves the bound texture and the
   pixel unpacking state as they were. Returns a new record that the caller releases with
   vyrFreeTextures, while the context is current. Asserts model. */
VYR_API VyrTextures* vyrLoadTextures(const VyrModel* model);
/* Deletes the record's textures from the current context and releases it; NULL does nothing.
   Asserts nothing. */
VYR_API void vyrFreeTextures(VyrTextures* textures);
/* Draws as vyrDraw does and, under VYR_MATERIALS and VYR_TEXCOORDS (when the model has texture
   coordinates), every material that has a texture in textures with it: GL_TEXTURE_2D enabled and the
   texture modulating the lit material colour, its coordinates scaled by the diffuse map's -s and then
   moved by its -o option where the map gives them (through the texture matrix). A material past
   textures->count draws as vyrDraw draws it; textures NULL draws as vyrDraw. Texturing, the bound
   texture, the texture matrix and the matrix mode are as they were afterwards.
   Asserts what vyrDraw asserts. */
VYR_API void vyrDrawTextured(const VyrModel* model, VyrMode mode, const VyrTextures* textures);
/* Records what vyrDrawTextured(model, mode, textures) sends in a new display list, as vyrCompileList
   does: the list binds the textures by name, so they must outlive it. Asserts what vyrDraw asserts. */
VYR_API uint32_t vyrCompileTexturedList(const VyrModel* model, VyrMode mode, const VyrTextures* textures);

#ifdef __cplusplus
}
#endif

#endif /* VYR_H */

// The generated inputs: tori, so that every vertex has a true normal and the mesh is closed. One
// column of vertices repeats the first at the texture seam, as exported models do, which gives the
// welders something to merge.
#include "compare.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

const char* const kBigModel = "big.obj";
const char* const kQuadModel = "quads.obj";
const char* const kSmallModel = "small.obj";
const char* const kTexturedModel = "textured.obj";

namespace {

struct Torus {
    int columns;   // around the axis, the last one repeating the first
    int rows;      // around the tube, closed without a repeated row
    bool textured; // v/t/n triangles; otherwise plain quads without texture coordinates or normals
    int groups;    // bands of rows with a group line each; 0 writes no group line
    // The material library, as exporters write it: an object, a smoothing group, and a usemtl line
    // every few rows, so that the materials change inside the groups; null writes none of these.
    const char* library;
};

const Torus kBig = {1001, 1000, true, 4, nullptr};
const Torus kQuads = {1001, 1000, false, 0, nullptr};
const Torus kSmall = {230, 228, true, 4, nullptr};
const Torus kTextured = {230, 228, true, 4, "textured.mtl"};

const int kRowsPerMaterial = 6;
const int kMaterials = 4;

// What exporters write for a textured material: the colours, Blender's Ns, Ke, Ni, d and illum, a
// diffuse map with options, a bump map with its multiplier, and a PBR value.
void writeMaterialLibrary(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fprintf(file, "# %d textured materials\n", kMaterials);
    for (int m = 0; m < kMaterials; m++)
        std::fprintf(file,
                     "\nnewmtl surface%d\nNs 225.000000\nKa 1.000000 1.000000 1.000000\nKd 0.800000 0.%d00000 0.200000\n"
                     "Ks 0.500000 0.500000 0.500000\nKe 0.000000 0.000000 0.000000\nNi 1.450000\nd 1.000000\n"
                     "illum 2\nPr 0.5\nmap_Kd -s 2 2 1 -o 0.5 0 0 textures/surface %d diffuse.png\n"
                     "map_Bump -bm 0.8 textures/surface%d_normal.png\nmap_Ks textures/surface%d_specular.jpg\n",
                     m, m, m, m, m);
    if (std::fclose(file) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

const double kPi = 3.14159265358979323846;

double columnAngle(const Torus& torus, int column)
{
    return 2 * kPi * (column % (torus.columns - 1)) / (torus.columns - 1);
}

double rowAngle(const Torus& torus, int row)
{
    return 2 * kPi * row / torus.rows;
}

void writeVertices(FILE* file, const Torus& torus)
{
    for (int r = 0; r < torus.rows; r++)
        for (int c = 0; c < torus.columns; c++) {
            double u = columnAngle(torus, c), v = rowAngle(torus, r);
            double ring = 2 + 0.75 * std::cos(v);
            std::fprintf(file, "v %f %f %f\n", ring * std::cos(u), ring * std::sin(u), 0.75 * std::sin(v));
        }
}

void writeTexCoordsAndNormals(FILE* file, const Torus& torus)
{
    for (int r = 0; r < torus.rows; r++)
        for (int c = 0; c < torus.columns; c++)
            std::fprintf(file, "vt %f %f\n", c / double(torus.columns - 1), r / double(torus.rows));
    for (int r = 0; r < torus.rows; r++)
        for (int c = 0; c < torus.columns; c++) {
            double u = columnAngle(torus, c), v = rowAngle(torus, r);
            std::fprintf(file, "vn %f %f %f\n", std::cos(v) * std::cos(u), std::cos(v) * std::sin(u), std::sin(v));
        }
}

int vertexNumber(const Torus& torus, int column, int row)
{
    return row % torus.rows * torus.columns + column + 1;
}

// One quad between columns c, c + 1 and rows r, r + 1: as two triangles with every corner's
// vertex, texture coordinate and normal alike numbered, or as one plain quad.
void writeCell(FILE* file, const Torus& torus, int c, int r)
{
    int a = vertexNumber(torus, c, r), b = vertexNumber(torus, c + 1, r);
    int d = vertexNumber(torus, c + 1, r + 1), e = vertexNumber(torus, c, r + 1);
    if (torus.textured) {
        std::fprintf(file, "f %d/%d/%d %d/%d/%d %d/%d/%d\n", a, a, a, b, b, b, d, d, d);
        std::fprintf(file, "f %d/%d/%d %d/%d/%d %d/%d/%d\n", a, a, a, d, d, d, e, e, e);
    } else {
        std::fprintf(file, "f %d %d %d %d\n", a, b, d, e);
    }
}

void writeFaces(FILE* file, const Torus& torus)
{
    if (torus.library)
        std::fprintf(file, "o torus\ns 1\n");
    for (int r = 0; r < torus.rows; r++) {
        if (torus.groups > 0 && r % (torus.rows / torus.groups) == 0)
            std::fprintf(file, "g band%d\n", r / (torus.rows / torus.groups));
        if (torus.library && r % kRowsPerMaterial == 0)
            std::fprintf(file, "usemtl surface%d\n", r / kRowsPerMaterial % kMaterials);
        for (int c = 0; c + 1 < torus.columns; c++)
            writeCell(file, torus, c, r);
    }
}

void writeTorus(const std::string& directory, const char* name, const Torus& torus)
{
    std::string path = directory + "/" + name;
    if (torus.library)
        writeMaterialLibrary(directory + "/" + torus.library);
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fprintf(file, "# torus of %d x %d vertices\n", torus.columns, torus.rows);
    if (torus.library)
        std::fprintf(file, "mtllib %s\n", torus.library);
    writeVertices(file, torus);
    if (torus.textured)
        writeTexCoordsAndNormals(file, torus);
    writeFaces(file, torus);
    if (std::fclose(file) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

} // namespace

void writeModels(const std::string& directory)
{
    writeTorus(directory, kBigModel, kBig);
    writeTorus(directory, kQuadModel, kQuads);
    writeTorus(directory, kSmallModel, kSmall);
    writeTorus(directory, kTexturedModel, kTextured);
}

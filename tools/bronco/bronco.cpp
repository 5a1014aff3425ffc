// Writes the shipped model: a boxy low-poly off-road vehicle, bronco.obj and bronco.mtl, into the
// directory given (default: the current one). Regenerate the shipped files with
//     c++ -std=c++17 -O2 tools/bronco/bronco.cpp -o /tmp/bronco && /tmp/bronco data
// or build the target `bronco` and run it with the directory data (a test checks that the shipped
// files are what it writes).
//
// Axes: y up, the long axis along z with the front at +z, the width along x. The programs turn the
// model 90 degrees about y, so its -x side faces the viewer and the front points to the right: the
// long side view, which makes any stretching plain.
//
// Every surface is a grid of quads over a parametric patch (vertices shared inside a patch, so the
// renderer's smoothing can round the tyres) or a fan of triangles; each face is wound so that its
// normal points away from the part, the side lighting treats as the front.
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

const double kPi = 3.14159265358979;

struct Vec {
    double x, y, z;
};

Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(double s, Vec a) { return {s * a.x, s * a.y, s * a.z}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// Groups in file order, each with the material of the same index.
enum Group { BODY, ROOF, GLASS, TRIM, TYRES, CHROME, HEADLIGHTS, TAILLIGHTS, GROUPS };
const char* const kGroupNames[GROUPS] = {"body", "roof", "glass", "trim", "tyres", "chrome", "headlights",
                                         "taillights"};

struct Material {
    const char* name;
    Vec ambient, diffuse, specular;
    int shininess; // MTL scale, 0..1000
};
const Material kMaterials[GROUPS] = {
    {"paint", {0.35, 0.09, 0.04}, {0.78, 0.20, 0.08}, {0.55, 0.55, 0.55}, 300},
    {"roofpaint", {0.40, 0.40, 0.38}, {0.90, 0.90, 0.86}, {0.50, 0.50, 0.50}, 300},
    {"glass", {0.05, 0.07, 0.10}, {0.16, 0.22, 0.30}, {0.90, 0.90, 0.90}, 800},
    {"blacktrim", {0.06, 0.06, 0.06}, {0.16, 0.16, 0.16}, {0.20, 0.20, 0.20}, 100},
    {"rubber", {0.03, 0.03, 0.03}, {0.09, 0.09, 0.09}, {0.10, 0.10, 0.10}, 50},
    {"chrome", {0.30, 0.30, 0.32}, {0.72, 0.72, 0.75}, {1.00, 1.00, 1.00}, 900},
    {"lamp", {0.90, 0.90, 0.70}, {1.00, 1.00, 0.85}, {1.00, 1.00, 1.00}, 500},
    {"redlamp", {0.60, 0.02, 0.02}, {0.95, 0.05, 0.05}, {0.80, 0.80, 0.80}, 500},
};

struct Mesh {
    std::vector<Vec> vertices;                             // numbered from 1 in the file
    std::vector<std::vector<std::vector<int>>> faces{GROUPS}; // per group, corner vertex numbers
};

Mesh mesh;

int addVertex(Vec p)
{
    mesh.vertices.push_back(p);
    return static_cast<int>(mesh.vertices.size());
}

// Adds a face, reversing its corners when its normal would point against outward.
void addFace(Group group, std::vector<int> corners, Vec outward)
{
    Vec a = mesh.vertices[corners[0] - 1], b = mesh.vertices[corners[1] - 1], c = mesh.vertices[corners[2] - 1];
    if (dot(cross(b - a, c - a), outward) < 0)
        corners = {corners.rbegin(), corners.rend()};
    mesh.faces[group].push_back(corners);
}

using Patch = std::function<Vec(double s, double t)>;
using Direction = std::function<Vec(Vec p)>;
using Classify = std::function<Group(double s, double t)>;

// ns x nt quads over patch(s, t), s and t in 0..1; wrap joins s = 1 to s = 0. Each quad goes to the
// group that classify gives for its centre.
void grid(const Patch& patch, int ns, int nt, const Direction& outward, const Classify& classify,
          bool wrap = false)
{
    int columns = wrap ? ns : ns + 1;
    std::vector<int> index;
    for (int i = 0; i < columns; i++)
        for (int j = 0; j <= nt; j++)
            index.push_back(addVertex(patch(double(i) / ns, double(j) / nt)));
    auto at = [&](int i, int j) { return index[(i % columns) * (nt + 1) + j]; };
    for (int i = 0; i < ns; i++) {
        for (int j = 0; j < nt; j++) {
            double s = (i + 0.5) / ns, t = (j + 0.5) / nt;
            addFace(classify(s, t), {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)}, outward(patch(s, t)));
        }
    }
}

Classify all(Group group)
{
    return [group](double, double) { return group; };
}

Direction constant(Vec direction)
{
    return [direction](Vec) { return direction; };
}

// A flat rectangle origin + s u + t v, split into ns x nt cells.
void panel(Vec origin, Vec u, Vec v, int ns, int nt, Vec outward, const Classify& classify)
{
    grid([=](double s, double t) { return origin + s * u + t * v; }, ns, nt, constant(outward), classify);
}

void box(Group group, Vec lo, Vec hi)
{
    Vec size = hi - lo;
    Vec ux{size.x, 0, 0}, uy{0, size.y, 0}, uz{0, 0, size.z};
    panel(lo, uy, uz, 1, 1, {-1, 0, 0}, all(group));
    panel(lo + ux, uy, uz, 1, 1, {1, 0, 0}, all(group));
    panel(lo, ux, uz, 1, 1, {0, -1, 0}, all(group));
    panel(lo + uy, ux, uz, 1, 1, {0, 1, 0}, all(group));
    panel(lo, ux, uy, 1, 1, {0, 0, -1}, all(group));
    panel(lo + uz, ux, uy, 1, 1, {0, 0, 1}, all(group));
}

// A point on the circle of radius r around the x axis through (x, cy, cz), at angle a.
Vec ring(double x, double cy, double cz, double r, double a)
{
    return {x, cy + r * std::cos(a), cz + r * std::sin(a)};
}

// A disc facing along x (side = -1 or 1) as a fan of triangles around its centre.
void disc(Group group, double x, double cy, double cz, double r, int segments, double side)
{
    int centre = addVertex({x, cy, cz});
    int first = static_cast<int>(mesh.vertices.size()) + 1;
    for (int i = 0; i < segments; i++)
        addVertex(ring(x, cy, cz, r, 2 * kPi * i / segments));
    for (int i = 0; i < segments; i++)
        addFace(group, {centre, first + i, first + (i + 1) % segments}, {side, 0, 0});
}

// A wheel turning about the x axis: tread, both sidewalls, a recessed chrome rim with its hub cap.
// side is the direction of its outer face.
void wheel(double cx, double cy, double cz, double side)
{
    const int segments = 32;
    const double radius = 0.42, rim = 0.26, halfWidth = 0.15, recess = 0.03;
    double outer = cx + side * halfWidth, inner = cx - side * halfWidth;
    auto radial = [=](Vec p) { return Vec{0, p.y - cy, p.z - cz}; };
    grid([=](double s, double t) { return ring(inner + t * (outer - inner), cy, cz, radius, 2 * kPi * s); },
         segments, 2, radial, all(TYRES), true);
    for (double x : {outer, inner})
        grid([=](double s, double t) { return ring(x, cy, cz, rim + t * (radius - rim), 2 * kPi * s); },
             segments, 1, constant({x == outer ? side : -side, 0, 0}), all(TYRES), true);
    double hub = outer - side * recess;
    grid([=](double s, double t) { return ring(outer + t * (hub - outer), cy, cz, rim, 2 * kPi * s); },
         segments, 1, [=](Vec p) { return -1.0 * radial(p); }, all(CHROME), true);
    disc(CHROME, hub, cy, cz, rim, segments, side);
    disc(TRIM, inner, cy, cz, rim, segments, -side);
}

// The spare wheel on the tailgate, turning about the z axis: a wheel turned a quarter about y (a
// rotation, so the windings stay outward) with its outer face to the rear.
void spareWheel(double cy, double cz)
{
    size_t firstVertex = mesh.vertices.size();
    wheel(0, 0, 0, 1);
    for (size_t i = firstVertex; i < mesh.vertices.size(); i++) {
        Vec p = mesh.vertices[i];
        mesh.vertices[i] = {p.z, cy + p.y, cz - p.x};
    }
}

// A solid between the planes x = -halfWidth and x = halfWidth whose side outline runs from bottom(z)
// to top(z) for z from z0 to z1: the wheel arches are dips in bottom, the windscreen a slope in top.
struct Profile {
    double z0, z1, halfWidth;
    std::function<double(double z)> bottom, top;
};

Vec sidePoint(const Profile& p, double x, double s, double t)
{
    double z = p.z0 + s * (p.z1 - p.z0);
    return {x, p.bottom(z) + t * (p.top(z) - p.bottom(z)), z};
}

void profileSides(const Profile& p, int ns, int nt, const Classify& classify)
{
    for (double side : {-1.0, 1.0})
        grid([=](double s, double t) { return sidePoint(p, side * p.halfWidth, s, t); }, ns, nt,
             constant({side, 0, 0}), classify);
}

void profileTop(const Profile& p, int ns, int nx, const Classify& classify)
{
    grid([=](double s, double t) { return sidePoint(p, (2 * t - 1) * p.halfWidth, s, 1); }, ns, nx,
         constant({0, 1, 0}), classify);
}

void profileBottom(const Profile& p, int ns, int nx, Group group)
{
    grid([=](double s, double t) { return sidePoint(p, (2 * t - 1) * p.halfWidth, s, 0); }, ns, nx,
         constant({0, -1, 0}), all(group));
}

// The end of a profile at z as a flat panel, cells chosen by classify (s across, t up).
void profileEnd(const Profile& p, double z, int ns, int nt, const Classify& classify)
{
    double w = p.halfWidth;
    panel({-w, p.bottom(z), z}, {2 * w, 0, 0}, {0, p.top(z) - p.bottom(z), 0}, ns, nt,
          {0, 0, z > 0 ? 1.0 : -1.0}, classify);
}

const double kWheelZ = 1.25, kWheelY = 0.42, kArchRadius = 0.52;

double archedBottom(double z)
{
    double bottom = 0.50;
    for (double zc : {-kWheelZ, kWheelZ}) {
        double dz = z - zc;
        if (std::fabs(dz) < kArchRadius)
            bottom = std::fmax(bottom, kWheelY + std::sqrt(kArchRadius * kArchRadius - dz * dz));
    }
    return bottom;
}

void build()
{
    // Lower body: fenders with wheel arches, a hood that falls slightly towards the grille.
    Profile body{-1.95, 1.95, 0.88, archedBottom,
                 [](double z) { return z > 0.55 ? 1.12 - 0.05 * (z - 0.55) : 1.12; }};
    profileSides(body, 48, 4, all(BODY));
    profileTop(body, 48, 4, all(BODY));
    profileBottom(body, 48, 2, TRIM);
    // Front: black grille opening between the lamps; rear: plain tailgate.
    profileEnd(body, body.z1, 8, 4, [](double s, double t) { return s > 0.25 && s < 0.75 && t > 0.2 ? TRIM : BODY; });
    profileEnd(body, body.z0, 4, 4, all(BODY));

    // Cabin: white roof, a sloped windscreen, side and rear windows between painted pillars.
    const double cabinFront = 0.58, roofEnd = 0.18;
    Profile cabin{-1.90, cabinFront, 0.84, [](double) { return 1.12; }, [=](double z) {
                      return z < roofEnd ? 1.88 : 1.88 - (1.88 - 1.22) * (z - roofEnd) / (cabinFront - roofEnd);
                  }};
    auto sideWindows = [&](double s, double t) {
        double z = cabin.z0 + s * (cabin.z1 - cabin.z0);
        bool window = t > 0.2 && t < 0.85 && ((z > -1.78 && z < -0.86) || (z > -0.72 && z < 0.12));
        return window ? GLASS : BODY;
    };
    profileSides(cabin, 36, 8, sideWindows);
    profileTop(cabin, 36, 8, [&](double s, double t) {
        double z = cabin.z0 + s * (cabin.z1 - cabin.z0);
        if (z < roofEnd)
            return ROOF;
        return t > 0.1 && t < 0.9 ? GLASS : BODY;
    });
    profileEnd(cabin, cabin.z0, 6, 6, [](double s, double t) {
        return s > 0.15 && s < 0.85 && t > 0.3 && t < 0.85 ? GLASS : t > 0.85 ? ROOF : BODY;
    });
    profileEnd(cabin, cabin.z1, 6, 1, all(BODY));

    // Bumpers, grille bars, running boards, mirrors, lamps.
    box(CHROME, {-0.96, 0.40, 1.95}, {0.96, 0.60, 2.12});
    box(CHROME, {-0.96, 0.40, -2.10}, {0.96, 0.60, -1.95});
    for (int bar = 0; bar < 4; bar++) {
        double y = 0.70 + 0.09 * bar;
        box(CHROME, {-0.44, y, 1.95}, {0.44, y + 0.04, 1.99});
    }
    for (double side : {-1.0, 1.0}) {
        box(TRIM, {side > 0 ? 0.88 : -0.98, 0.42, -0.72}, {side > 0 ? 0.98 : -0.88, 0.48, 0.72});
        box(TRIM, {side > 0 ? 0.84 : -1.02, 1.30, 0.42}, {side > 0 ? 1.02 : -0.84, 1.44, 0.48});
        // Round headlamps with a chrome ring, square tail lamps.
        double lampX = side * 0.64;
        grid([=](double s, double t) {
                 Vec p = ring(0, 0.86, lampX, 0.11 + t * 0.04, 2 * kPi * s);
                 return Vec{p.z, p.y, 1.952};
             }, 24, 1, constant({0, 0, 1}), all(CHROME), true);
        int centre = addVertex({lampX, 0.86, 1.956});
        int first = static_cast<int>(mesh.vertices.size()) + 1;
        for (int i = 0; i < 24; i++) {
            Vec p = ring(0, 0.86, lampX, 0.11, 2 * kPi * i / 24);
            addVertex({p.z, p.y, 1.952});
        }
        for (int i = 0; i < 24; i++)
            addFace(HEADLIGHTS, {centre, first + i, first + (i + 1) % 24}, {0, 0, 1});
        box(TAILLIGHTS, {side * 0.80 - 0.07, 0.78, -1.97}, {side * 0.80 + 0.07, 1.00, -1.95});
    }
    box(TRIM, {-0.60, 0.30, -1.60}, {0.60, 0.50, 1.60});

    for (double z : {-kWheelZ, kWheelZ})
        for (double side : {-1.0, 1.0})
            wheel(side * 0.78, kWheelY, z, side);
    spareWheel(1.10, -2.11);
}

bool write(const std::string& directory)
{
    std::string base = directory.empty() ? "" : directory + "/";
    FILE* obj = std::fopen((base + "bronco.obj").c_str(), "w");
    FILE* mtl = std::fopen((base + "bronco.mtl").c_str(), "w");
    if (!obj || !mtl) {
        std::perror(base.c_str());
        return false;
    }
    std::fprintf(mtl, "# Materials of bronco.obj, written by tools/bronco.\n");
    for (const Material& m : kMaterials) {
        std::fprintf(mtl, "\nnewmtl %s\n", m.name);
        std::fprintf(mtl, "Ka %.3f %.3f %.3f\n", m.ambient.x, m.ambient.y, m.ambient.z);
        std::fprintf(mtl, "Kd %.3f %.3f %.3f\n", m.diffuse.x, m.diffuse.y, m.diffuse.z);
        std::fprintf(mtl, "Ks %.3f %.3f %.3f\n", m.specular.x, m.specular.y, m.specular.z);
        std::fprintf(mtl, "Ns %d\n", m.shininess);
    }

    size_t triangles = 0;
    for (const auto& faces : mesh.faces)
        for (const auto& face : faces)
            triangles += face.size() - 2;
    std::fprintf(obj, "# A low-poly off-road vehicle, written by tools/bronco.\n");
    std::fprintf(obj, "# %zu vertices, %zu triangles. y up, front towards +z.\n", mesh.vertices.size(), triangles);
    std::fprintf(obj, "mtllib bronco.mtl\n\n");
    for (const Vec& v : mesh.vertices)
        std::fprintf(obj, "v %.4f %.4f %.4f\n", v.x, v.y, v.z);
    for (int group = 0; group < GROUPS; group++) {
        std::fprintf(obj, "\ng %s\nusemtl %s\n", kGroupNames[group], kMaterials[group].name);
        for (const auto& face : mesh.faces[group]) {
            std::fputc('f', obj);
            for (int corner : face)
                std::fprintf(obj, " %d", corner);
            std::fputc('\n', obj);
        }
    }
    bool ok = std::fclose(obj) == 0;
    return std::fclose(mtl) == 0 && ok;
}

} // namespace

int main(int argc, char** argv)
{
    build();
    return write(argc > 1 ? argv[1] : "") ? 0 : 1;
}

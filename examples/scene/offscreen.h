// The example scene drawn without any display: an OpenGL context from EGL on Mesa's surfaceless
// platform, the scene of view.h in a viewport of the picture's size, and its pixels read back. `vyr
// render` and the Python binding draw their pictures here, so that both show what the programs show.
#ifndef KASTO_OFFSCREEN_H
#define KASTO_OFFSCREEN_H

#include "vyr.h"

#include <string>
#include <vector>

struct OffscreenPicture {
    int width;
    int height;
    float angle;   // about the vertical axis, in degrees (kSceneAngle in the programs)
    bool flat;     // facet normals: one shade per triangle
    int channels;  // 3 for RGB, 4 for RGBA
};

// Draws the model, prepared with prepareSceneModel, into pixels: width * height * channels bytes,
// rows from the bottom up as OpenGL reads them. Empty on success, else what failed, as the end of a
// sentence ("can't make an OpenGL context without a display: ...", "OpenGL error 0x0505 while
// drawing"). Each thread keeps one context from its first picture until it ends (or until a fork,
// after which each side makes new ones), current during the call only, and each picture starts
// from a new context's state: a picture is the same drawn first in a process or after others of
// any model and size.
std::string drawOffscreen(VyrModel* model, const OffscreenPicture& picture, std::vector<unsigned char>* pixels);

#endif

// The example scene without a window system: the model prepared for display, the viewing volume,
// the lighting and depth state, and one frame. kasto_ortho and kasto_viewport draw through it, and
// so does `vyr render`, whose pictures are therefore the programs' pictures.
#ifndef KASTO_VIEW_H
#define KASTO_VIEW_H

#include "vyr.h"

// The angle the programs turn the model by about the vertical axis, in degrees.
const float kSceneAngle = 90;

// Fits the model into the cube -1..1 and gives it facet normals and corner normals smoothed within
// 90 degrees.
void prepareSceneModel(VyrModel* model);

// The orthographic volume around the cube -1..1 with a margin, widened along the longer side by
// ratio (width over height), so that a window of that ratio keeps the model's proportions; ratio 1
// gives the fixed square volume. Leaves the modelview matrix current.
void applySceneVolume(float ratio);

// The end of every reshape: modelview current, depth test, smooth shading, light 0 on.
void applySceneState();

// Clears, places the light fixed to the viewer, turns the model by angle degrees about the vertical
// axis and draws it under mode, with its textures (from vyrLoadTextures; NULL: none) where it has
// texture coordinates.
void drawSceneFrame(VyrModel* model, float angle, VyrMode mode, const VyrTextures* textures);

#endif

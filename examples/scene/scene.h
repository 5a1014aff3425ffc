// The example scene that kasto_ortho and kasto_viewport share: start-up with the model file taken
// from the command line, the model read on the first redraw, and the display callback; what is drawn
// and how is in view.h.
#ifndef KASTO_SCENE_H
#define KASTO_SCENE_H

#include "view.h"

// The callbacks a program adds to the scene; idle may be null.
struct SceneCallbacks {
    void (*reshape)(int width, int height);
    void (*idle)();
    void (*keyboard)(unsigned char key, int x, int y);
};

// Initialises GLUT with the process's arguments; what GLUT leaves is the model file, bronco.obj in
// the working directory when none is given (more than one: a usage line and status 2). Then opens a
// double-buffered RGBA window with a depth buffer under title, registers the display callback and
// the program's callbacks and enters GLUT's main loop, which does not return while the window is
// open.
void runScene(int* argc, char** argv, const char* title, const SceneCallbacks& callbacks);

#endif

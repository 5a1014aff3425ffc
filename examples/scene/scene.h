// The example scene that kasto_ortho and kasto_viewport share: start-up, the model read on the first
// redraw, the lighting and depth state, and the display callback.
#ifndef KASTO_SCENE_H
#define KASTO_SCENE_H

// The callbacks a program adds to the scene; idle may be null.
struct SceneCallbacks {
    void (*reshape)(int width, int height);
    void (*idle)();
    void (*keyboard)(unsigned char key, int x, int y);
};

// Initialises GLUT with the process's arguments, opens a double-buffered RGBA window with a depth
// buffer under title, registers display and the program's callbacks and enters GLUT's main loop,
// which does not return while the window is open.
void runScene(int* argc, char** argv, const char* title, const SceneCallbacks& callbacks);

// The end of every reshape callback: modelview current, depth test, smooth shading, light 0 on.
void applySceneState();

// GLUT's display callback: clear, place the light fixed to the viewer, turn the model and draw it.
void display();

#endif

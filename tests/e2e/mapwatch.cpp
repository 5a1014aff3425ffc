// Prints one line "mapped TITLE" for every top-level window mapped on the display, for windows that
// may live too briefly to be found by searching (a program that ends during its first redraw).
// The server is grabbed while the title is read, so the window cannot vanish in between.
#include <X11/Xlib.h>

#include <cstdio>

namespace {

bool lost = false;

int ignoreVanished(Display*, XErrorEvent*)
{
    lost = true;
    return 0;
}

} // namespace

int main()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "mapwatch: cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(ignoreVanished);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    std::printf("watching\n");
    std::fflush(stdout);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != MapNotify)
            continue;
        XGrabServer(display);
        lost = false;
        char* name = nullptr;
        XFetchName(display, event.xmap.window, &name);
        XUngrabServer(display);
        XSync(display, False);
        const char* title = lost ? "(window gone before its title was read)" : name ? name : "(no title)";
        std::printf("mapped %s\n", title);
        std::fflush(stdout);
        if (name)
            XFree(name);
    }
}

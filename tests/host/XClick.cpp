// Clicks the left mouse button at a point of the X screen through XTest, then
// parks the pointer in the screen's corner so no hover or tooltip stays.
// Usage: vorl_x_click X Y, or vorl_x_click --park to only park the pointer.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main (int argc, char** argv)
{
    const bool parkOnly = argc == 2 && std::string (argv[1]) == "--park";
    if (argc != 3 && !parkOnly)
    {
        std::fprintf (stderr, "usage: vorl_x_click X Y | --park\n");
        return 2;
    }
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        std::fprintf (stderr, "vorl_x_click: cannot open the display\n");
        return 1;
    }
    const int screen = DefaultScreen (display);
    if (parkOnly)
    {
        XTestFakeMotionEvent (display, screen, 0, 0, CurrentTime);
        XCloseDisplay (display);
        return 0;
    }
    XTestFakeMotionEvent (display, screen, std::atoi (argv[1]), std::atoi (argv[2]), CurrentTime);
    XFlush (display);
    usleep (100000);
    XTestFakeButtonEvent (display, 1, True, CurrentTime);
    XFlush (display);
    usleep (100000);
    XTestFakeButtonEvent (display, 1, False, CurrentTime);
    XFlush (display);
    usleep (100000);
    XTestFakeMotionEvent (display, screen, 0, 0, CurrentTime);
    XFlush (display);
    XCloseDisplay (display);
    return 0;
}

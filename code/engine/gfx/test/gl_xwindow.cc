// Closing a test's window through X, the way a window manager does (kept
// apart: the X headers clash with GoogleTest's).

#include <X11/Xlib.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Windows of other programs may vanish while the tree is walked; Xlib's
// default handler would end the test program for that.
int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

Window findWindow(Display* dpy, Window w, const std::string& title) {
    char* name = nullptr;
    if (XFetchName(dpy, w, &name) && name) {
        bool match = title == name;
        XFree(name);
        if (match) return w;
    }
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &kids, &n)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < n && !found; ++i) found = findWindow(dpy, kids[i], title);
    if (kids) XFree(kids);
    return found;
}

}  // namespace

bool hx_close_window(const std::string& title, int seconds) {
    // The X server may refuse a connection right after another closed.
    Display* dpy = nullptr;
    for (int i = 0; i < 20 && !dpy; ++i) {
        dpy = XOpenDisplay(nullptr);
        if (!dpy) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!dpy) return false;
    XErrorHandler previous = XSetErrorHandler(ignoreXErrors);
    bool sent = false;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!sent && std::chrono::steady_clock::now() < until) {
        Window w = findWindow(dpy, DefaultRootWindow(dpy), title);
        if (w) {
            XEvent ev;
            memset(&ev, 0, sizeof(ev));
            ev.xclient.type = ClientMessage;
            ev.xclient.window = w;
            ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
            ev.xclient.format = 32;
            ev.xclient.data.l[0] = (long)XInternAtom(dpy, "WM_DELETE_WINDOW", False);
            ev.xclient.data.l[1] = CurrentTime;
            XSendEvent(dpy, w, False, NoEventMask, &ev);
            XFlush(dpy);
            sent = true;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    XSync(dpy, False);
    XCloseDisplay(dpy);
    XSetErrorHandler(previous);
    return sent;
}

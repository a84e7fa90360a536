/*
 * Finds the viewable top-level windows a given process owns on the X display, and asks a window to
 * close. Each of the two calls opens its own short-lived Xlib connection through Connection.
 * Connection swaps in an error handler that ignores X errors for the life of that connection, so a
 * window that vanishes mid-scan does not end the test. property reads one window property into a
 * vector and frees the Xlib buffer through XPtr.
 */
#include "x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <memory>

namespace tavrin::shell::testing {

namespace {

// A window may go away between listing it and reading it; Xlib's own
// handler would end the test for that. The handler before is put back, for
// a test process that runs the toolkit too.
int ignore_x_error(Display*, XErrorEvent*)
{
    return 0;
}

// Owns one display connection for the length of a call. Members initialise in declaration order,
// so the handler is installed before XOpenDisplay runs; the destructor restores it only after
// XCloseDisplay. A null display, as when $DISPLAY names no reachable server, is kept and must be
// checked through get().
class Connection {
public:
    Connection()
        : m_previous(XSetErrorHandler(&ignore_x_error))
        , m_display(XOpenDisplay(nullptr))
    {
    }
    ~Connection()
    {
        if (m_display != nullptr) {
            XCloseDisplay(m_display);
        }
        XSetErrorHandler(m_previous);
    }
    Connection(Connection const&) = delete;
    Connection& operator=(Connection const&) = delete;

    [[nodiscard]] Display* get() const
    {
        return m_display;
    }

private:
    XErrorHandler m_previous;
    Display* m_display;
};

struct FreeX {
    void operator()(void* data) const
    {
        if (data != nullptr) {
            XFree(data);
        }
    }
};
template<typename T> using XPtr = std::unique_ptr<T, FreeX>;

// One property's items of the given format (8 or 32 bits); empty when absent.
template<typename T> std::vector<T> property(Display* display, Window window, char const* name, Atom type)
{
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long items = 0;
    unsigned long remaining = 0;
    unsigned char* raw = nullptr;
    Atom const atom = XInternAtom(display, name, False);
    // long_length counts 32-bit units, so at most 4096 of them (16384 bytes) are read from offset
    // 0. With delete set to False the property stays on the window.
    if (XGetWindowProperty(
            display, window, atom, 0, 4096, False, type, &actual_type, &actual_format, &items, &remaining, &raw)
        != Success) {
        return {};
    }
    XPtr<unsigned char> const data(raw);
    // A property of another type comes back with its actual type and no items, and an absent one
    // with type None, so both give an empty result.
    if (actual_type != type || data == nullptr) {
        return {};
    }
    // 32-bit items arrive as longs, whatever the size of a long.
    std::vector<T> values;
    for (unsigned long i = 0; i < items; ++i) {
        if (actual_format == 32) {
            values.push_back(static_cast<T>(reinterpret_cast<long const*>(data.get())[i]));
        } else {
            values.push_back(static_cast<T>(data.get()[i]));
        }
    }
    return values;
}

} // namespace

std::vector<ShownWindow> shown_windows_of(pid_t pid)
{
    Connection const display;
    if (display.get() == nullptr) {
        return {};
    }
    Window root = 0;
    Window parent = 0;
    Window* raw_children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display.get(), DefaultRootWindow(display.get()), &root, &parent, &raw_children, &count) == 0) {
        return {};
    }
    XPtr<Window> const children(raw_children);
    std::vector<ShownWindow> shown;
    for (unsigned i = 0; i < count; ++i) {
        Window const window = children.get()[i];
        XWindowAttributes attributes {};
        // IsViewable needs the window and all its ancestors mapped. A window that has gone makes
        // the call return 0, and it is skipped.
        if (XGetWindowAttributes(display.get(), window, &attributes) == 0 || attributes.map_state != IsViewable) {
            continue;
        }
        auto const owner = property<unsigned long>(display.get(), window, "_NET_WM_PID", XA_CARDINAL);
        // The owner must be exactly one CARDINAL equal to pid; windows without _NET_WM_PID never
        // match.
        if (owner.size() != 1 || owner.front() != static_cast<unsigned long>(pid)) {
            continue;
        }
        auto const title
            = property<char>(display.get(), window, "_NET_WM_NAME", XInternAtom(display.get(), "UTF8_STRING", False));
        ShownWindow found { window, std::string(title.begin(), title.end()), {}, {} };
        XClassHint hint {};
        if (XGetClassHint(display.get(), window, &hint) != 0) {
            // XGetClassHint allocates both strings, either of which may be null; each is freed
            // with XFree.
            XPtr<char> const name(hint.res_name);
            XPtr<char> const klass(hint.res_class);
            found.instance_name = name ? name.get() : "";
            found.class_name = klass ? klass.get() : "";
        }
        shown.push_back(std::move(found));
    }
    return shown;
}

bool ask_to_close(unsigned long window)
{
    Connection const display;
    if (display.get() == nullptr) {
        return false;
    }
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window. XSync waits
    // until the server has handled the request before the connection closes, and true is returned
    // whether or not the window still exists.
    XSendEvent(display.get(), window, False, NoEventMask, &event);
    XSync(display.get(), False);
    return true;
}

} // namespace tavrin::shell::testing

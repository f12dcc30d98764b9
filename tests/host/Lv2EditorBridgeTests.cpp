// The LV2's editor opened by a host of our own under Xvfb, as a host opens
// it: lilv runs the plug-in, the editor's entry points are found in the
// bundle's UI binary, and the editor opens in an X window of the test's with
// instance access and ui:touch. Real pointer events (XTest) move its
// controls; the host records what the editor tells it.

#include "Lv2RawHost.h"
#include "editor/ControlTable.h"
#include "lv2/Lv2ControlPorts.h"
#include "params/ParameterTable.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) break GoogleTest's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace
{
using namespace vorl::lv2test;
using vorl::params::Index;

// The width of the editor's layout in ControlTable.h's coordinates.
constexpr double layoutWidth = 760.0;

uint32_t portOf (Index parameter)
{
    return vorl::lv2::firstParameterPort + (uint32_t) parameter;
}

struct HostEvent
{
    enum Kind
    {
        touchBegin,
        write,
        touchEnd
    };
    Kind kind;
    uint32_t port;
    float value = 0.0f; // a write's
};

std::string describe (const std::vector<HostEvent>& events)
{
    std::string text;
    for (const auto& e : events)
        text += (e.kind == HostEvent::touchBegin ? "begin "
                 : e.kind == HostEvent::write    ? "write "
                                                 : "end ") +
                std::to_string (e.port) + (e.kind == HostEvent::write ? "=" + std::to_string (e.value) : "") +
                "; ";
    return text;
}

const vorl::editor::ControlRow& rowOf (Index parameter)
{
    for (const auto& row : vorl::editor::controlTable)
        if (row.parameter == parameter)
            return row;
    throw std::logic_error ("no control for the parameter");
}

// An X window for the editor to open in, and the pointer that moves it.
class ParentWindow
{
  public:
    ParentWindow() : display (XOpenDisplay (nullptr))
    {
        if (display == nullptr)
            return;
        // Xlib's own handler ends the process on any error, and JUCE asks
        // for window-manager properties that Xvfb alone does not have; a
        // host's toolkit keeps going, and so does this host.
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1200, 1100, 0, 0, 0);
        XMapWindow (display, window);
        XSync (display, False);
    }

    ~ParentWindow()
    {
        if (display == nullptr)
            return;
        XDestroyWindow (display, window);
        XCloseDisplay (display);
    }

    bool isOpen() const { return display != nullptr; }

    // Puts the window, sized to the editor in it, in the screen's bottom
    // right corner and on top: other tests' windows open at the top left or
    // in the middle, and would take the pointer's clicks.
    void moveToCorner()
    {
        double scale = 0.0;
        XWindowAttributes editorSize{};
        if (XGetWindowAttributes (display, editor (scale), &editorSize) == 0)
            return;
        const auto screen = DefaultScreen (display);
        XMoveResizeWindow (display, window, DisplayWidth (display, screen) - editorSize.width,
                           DisplayHeight (display, screen) - editorSize.height, (unsigned) editorSize.width,
                           (unsigned) editorSize.height);
        XRaiseWindow (display, window);
        XSync (display, False);
    }
    void* handle() const { return reinterpret_cast<void*> (window); }

    // The editor's window (the parent's one child) and its scale from the
    // base layout.
    Window editor (double& scale) const
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        XQueryTree (display, window, &root, &parent, &children, &count);
        const Window child = count == 1 ? children[0] : 0;
        if (children != nullptr)
            XFree (children);
        XWindowAttributes attributes{};
        if (child != 0 && XGetWindowAttributes (display, child, &attributes) != 0)
            scale = attributes.width / layoutWidth;
        return child;
    }

    // Where in the editor's window a point of a control's place is:
    // fractions of its width and height.
    struct Point
    {
        int x, y;
    };
    Point at (Index parameter, double acrossWidth, double acrossHeight) const
    {
        double scale = 0.0;
        editor (scale);
        const auto& place = rowOf (parameter).place;
        return {(int) std::lround ((place.x + place.width * acrossWidth) * scale),
                (int) std::lround ((place.y + place.height * acrossHeight) * scale)};
    }

    void movePointer (Point p)
    {
        double scale = 0.0;
        int rootX = 0, rootY = 0;
        Window unused = 0;
        XTranslateCoordinates (display, editor (scale), DefaultRootWindow (display), p.x, p.y, &rootX, &rootY,
                               &unused);
        XTestFakeMotionEvent (display, DefaultScreen (display), rootX, rootY, CurrentTime);
        XFlush (display);
    }

    void pressButton (bool down)
    {
        XRaiseWindow (display, window);
        XTestFakeButtonEvent (display, 1, down ? True : False, CurrentTime);
        XFlush (display);
    }

    // The pixels of a control's place.
    std::vector<unsigned long> pixels (Index parameter)
    {
        double scale = 0.0;
        const auto window = editor (scale);
        const auto& place = rowOf (parameter).place;
        const auto x = (int) (place.x * scale), y = (int) (place.y * scale);
        const auto width = (unsigned) (place.width * scale), height = (unsigned) (place.height * scale);
        std::vector<unsigned long> result;
        auto* image = XGetImage (display, window, x, y, width, height, AllPlanes, ZPixmap);
        if (image == nullptr)
            return result;
        for (unsigned row = 0; row < height; ++row)
            for (unsigned column = 0; column < width; ++column)
                result.push_back (XGetPixel (image, (int) column, (int) row));
        XDestroyImage (image);
        return result;
    }

  private:
    Display* display = nullptr;
    Window window = 0;
};

// The editor of one plug-in instance, as a host opens, drives and closes it.
// Like a host, it sets a port the editor writes.
class EditorHost
{
  public:
    EditorHost (RawHost& h, LilvInstance* i, ParentWindow& parent, bool offerTouch) : host (h), instance (i)
    {
        auto* uis = lilv_plugin_get_uis (host.description());
        const auto* ui = uis != nullptr ? lilv_uis_get (uis, lilv_uis_begin (uis)) : nullptr;
        if (ui != nullptr)
        {
            auto* path = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_binary_uri (ui)), nullptr);
            library = dlopen (path, RTLD_NOW | RTLD_LOCAL);
            lilv_free (path);
            uiUri = lilv_node_as_uri (lilv_ui_get_uri (ui));
        }
        lilv_uis_free (uis);
        auto entry = library != nullptr
                         ? reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (library, "lv2ui_descriptor"))
                         : nullptr;
        descriptor = entry != nullptr ? entry (0) : nullptr;
        if (descriptor == nullptr || uiUri != descriptor->URI)
            return;

        const LV2_Feature map{LV2_URID__map, &host.urids.feature};
        const LV2_Feature parentWindow{LV2_UI__parent, parent.handle()};
        const LV2_Feature access{LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle (instance)};
        const LV2_Feature idleFeature{LV2_UI__idleInterface, nullptr};
        const LV2_Feature touchFeature{LV2_UI__touch, &touch};
        const LV2_Feature* features[] = {
            &map, &parentWindow, &access, &idleFeature, offerTouch ? &touchFeature : nullptr, nullptr};
        LV2UI_Widget widget = nullptr;
        handle = descriptor->instantiate (descriptor, VORL_LV2_URI, VORL_LV2_BUNDLE "/", write, this, &widget,
                                          features);
        if (handle != nullptr && descriptor->extension_data != nullptr)
            idleInterface =
                static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface));
        if (!isOpen())
            return;
        parent.moveToCorner();
        // Hosts tell a new editor where every control port is.
        for (const auto& row : vorl::params::table)
            portEvent ((Index) vorl::params::indexOf (row.id), host.port (instance, row.id));
        pump (std::chrono::milliseconds (500));
    }

    ~EditorHost()
    {
        close();
        if (library != nullptr)
            dlclose (library);
    }

    bool isOpen() const { return handle != nullptr && idleInterface != nullptr; }

    void close()
    {
        if (handle != nullptr)
            descriptor->cleanup (handle);
        handle = nullptr;
    }

    // Gives the editor the host's thread for a while, as hosts do between
    // their own events.
    void pump (std::chrono::milliseconds duration)
    {
        const auto end = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < end)
        {
            if (handle != nullptr)
                idleInterface->idle (handle);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }

    // The host tells the editor a port's value.
    void portEvent (Index parameter, float value)
    {
        descriptor->port_event (handle, portOf (parameter), sizeof (float), 0, &value);
    }

    std::vector<HostEvent> events;

  private:
    static void write (LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol,
                       const void* buffer)
    {
        auto& self = *static_cast<EditorHost*> (controller);
        const float value =
            size == sizeof (float) && protocol == 0 ? *static_cast<const float*> (buffer) : NAN;
        self.events.push_back ({HostEvent::write, port, value});
        if (vorl::lv2::ParameterPorts::isParameterPort (port))
            self.host.setPort (self.instance, vorl::params::table[port - vorl::lv2::firstParameterPort].id,
                               value);
    }

    static void touched (LV2UI_Feature_Handle handle, uint32_t port, bool grabbed)
    {
        static_cast<EditorHost*> (handle)->events.push_back (
            {grabbed ? HostEvent::touchBegin : HostEvent::touchEnd, port});
    }

    RawHost& host;
    LilvInstance* instance;
    void* library = nullptr;
    std::string uiUri;
    const LV2UI_Descriptor* descriptor = nullptr;
    LV2UI_Handle handle = nullptr;
    const LV2UI_Idle_Interface* idleInterface = nullptr;
    LV2UI_Touch touch{this, touched};
};

// A click, or a press dragged across a control and let go, half-way down
// the control (a slider's track: its value box is below it).
void drag (ParentWindow& window, EditorHost& editor, Index parameter, double from, double to)
{
    const auto& place = rowOf (parameter).place;
    const double middle = (place.height - rowOf (parameter).valueBoxHeight) * 0.5 / place.height;
    window.movePointer (window.at (parameter, from, middle));
    editor.pump (std::chrono::milliseconds (100));
    window.pressButton (true);
    editor.pump (std::chrono::milliseconds (100));
    for (int step = 1; step <= 4; ++step)
    {
        window.movePointer (window.at (parameter, from + (to - from) * step / 4.0, middle));
        editor.pump (std::chrono::milliseconds (50));
    }
    window.pressButton (false);
    editor.pump (std::chrono::milliseconds (300));
}

struct EditorMove
{
    Index parameter;
    double from, to; // across the control's width
    float lowest, highest;
};

// Switches from their defaults (on) to off; the dry/wet slider, default 1,
// pressed at a quarter of its width and dragged to its middle.
const EditorMove editorMoves[] = {
    {vorl::params::host, 0.5, 0.5, 0.0f, 0.0f},
    {vorl::params::manualMode, 0.5, 0.5, 0.0f, 0.0f},
    {vorl::params::mix, 0.25, 0.5, 0.3f, 0.7f},
};

class EditorBridge : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE (window.isOpen()) << "no X display";
        ASSERT_NE (instance, nullptr);
        host.run (instance);
    }

    RawHost host;
    LilvInstance* instance = host.instantiate();
    ParentWindow window;
};

TEST_F (EditorBridge, AControlMovedInTheEditorWritesItsPortInsideATouch)
{
    EditorHost editor (host, instance, window, true);
    ASSERT_TRUE (editor.isOpen());
    for (const auto& move : editorMoves)
    {
        const auto id = vorl::params::table[move.parameter].id;
        SCOPED_TRACE (id);
        editor.events.clear();
        drag (window, editor, move.parameter, move.from, move.to);

        const auto& events = editor.events;
        const auto port = portOf (move.parameter);
        ASSERT_GE (events.size(), 3u) << describe (events);
        EXPECT_EQ (events.front().kind, HostEvent::touchBegin) << describe (events);
        EXPECT_EQ (events.back().kind, HostEvent::touchEnd) << describe (events);
        size_t writes = 0;
        for (size_t i = 0; i < events.size(); ++i)
        {
            EXPECT_EQ (events[i].port, port) << describe (events);
            if (i > 0 && i + 1 < events.size())
            {
                EXPECT_EQ (events[i].kind, HostEvent::write) << describe (events);
                ++writes;
            }
        }
        // A drag writes as it goes, a click once.
        ASSERT_GE (writes, move.from != move.to ? 2u : 1u);
        const auto written = events[events.size() - 2].value;
        EXPECT_GE (written, move.lowest);
        EXPECT_LE (written, move.highest);

        // The value the host now holds is the plug-in's own.
        const auto reported = host.run (instance);
        ASSERT_EQ (reported.count (id), 1u) << "the plug-in did not report the editor's change";
        EXPECT_FLOAT_EQ (reported.at (id), written);
    }
}

// The host moves a port: the editor shows it, whether the host tells the
// editor (port_event) or only runs the plug-in, and the host is told nothing.
TEST_F (EditorBridge, AHostsPortChangeReachesTheEditorAndIsNotSentBack)
{
    EditorHost editor (host, instance, window, true);
    ASSERT_TRUE (editor.isOpen());
    const auto followingHost = window.pixels (vorl::params::host);
    const auto manualOn = window.pixels (vorl::params::manualMode);
    ASSERT_FALSE (followingHost.empty());

    host.setPort (instance, "host", 0.0f);
    editor.portEvent (vorl::params::host, 0.0f);
    editor.pump (std::chrono::milliseconds (300));
    EXPECT_NE (window.pixels (vorl::params::host), followingHost) << "the editor did not show the port event";
    // A menu's port carries the entry's index.
    host.setPort (instance, "filterMode", 2.0f);
    editor.portEvent (vorl::params::filterMode, 2.0f);
    const auto toldOnly = host.heldValues (instance);
    EXPECT_FLOAT_EQ (toldOnly.at ("host"), 0.0f) << "before any run";
    EXPECT_FLOAT_EQ (toldOnly.at ("filterMode"), 2.0f) << "before any run";

    host.setPort (instance, "manualMode", 0.0f);
    host.run (instance);
    editor.pump (std::chrono::milliseconds (300));
    EXPECT_NE (window.pixels (vorl::params::manualMode), manualOn) << "the editor did not follow the run";

    host.setPort (instance, "host", 1.0f);
    editor.portEvent (vorl::params::host, 1.0f);
    host.run (instance);
    editor.pump (std::chrono::milliseconds (300));
    EXPECT_EQ (window.pixels (vorl::params::host), followingHost);

    EXPECT_TRUE (editor.events.empty()) << "sent back to the host: " << describe (editor.events);
    const auto held = host.heldValues (instance);
    EXPECT_FLOAT_EQ (held.at ("host"), 1.0f);
    EXPECT_FLOAT_EQ (held.at ("manualMode"), 0.0f);
}

// An editor opened on ports a saved state has since overruled (a host keeps
// its ports; the state changed the parameters) leaves the state's values.
TEST_F (EditorBridge, OpeningTheEditorKeepsTheValuesAStateBroughtBack)
{
    host.run (instance, {{"mix", 0.25f}, {"filterMode", 2.0f}});
    ASSERT_FLOAT_EQ (host.port (instance, "mix"), 1.0f);
    {
        EditorHost editor (host, instance, window, true);
        ASSERT_TRUE (editor.isOpen());
        EXPECT_TRUE (editor.events.empty()) << describe (editor.events);
    }
    const auto held = host.heldValues (instance);
    EXPECT_FLOAT_EQ (held.at ("mix"), 0.25f);
    EXPECT_FLOAT_EQ (held.at ("filterMode"), 2.0f);
}

// A closed editor tells its host nothing more; an editor opened after it
// writes once per move, and writes without ui:touch where the host has none.
TEST_F (EditorBridge, AClosedEditorTellsTheHostNothing)
{
    EditorHost first (host, instance, window, true);
    ASSERT_TRUE (first.isOpen());
    first.close();

    EditorHost second (host, instance, window, false);
    ASSERT_TRUE (second.isOpen());
    drag (window, second, vorl::params::host, 0.5, 0.5);

    EXPECT_TRUE (first.events.empty()) << describe (first.events);
    ASSERT_EQ (second.events.size(), 1u) << describe (second.events);
    EXPECT_EQ (second.events[0].kind, HostEvent::write);
    EXPECT_EQ (second.events[0].port, portOf (vorl::params::host));
    EXPECT_EQ (second.events[0].value, 0.0f);
}

} // namespace

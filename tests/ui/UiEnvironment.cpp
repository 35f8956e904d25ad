#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>

// Last: Xlib defines macros that clash with names above.
#include <X11/Xlib.h>

namespace {

// The framework installs its X error handler only in a standalone app; a
// plug-in relies on its host's. A bare X server (no window manager) lacks
// atoms the framework looks up without creating, and Xlib's default handler
// would end the process on the first failed request, so the tests ignore X
// errors as the framework's own handler does.
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

// The framework's GUI starts when the tests run, not when they are listed, so
// listing needs no display.
class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        XSetErrorHandler(ignoreXError);
        gui_ = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override { gui_.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui_;
};

[[maybe_unused]] const ::testing::Environment* const registered =
    ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

} // namespace

namespace vtl::test {

void wakeWindowEvents(juce::Component& c)
{
    auto* peer = c.getPeer();
    if (peer == nullptr)
        return;
    // A connection of our own: the framework's one is private.
    static Display* const own = XOpenDisplay(nullptr);
    if (own == nullptr)
        return;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = Window(reinterpret_cast<uintptr_t>(peer->getNativeHandle()));
    e.xclient.message_type = XInternAtom(own, "VTL_TEST_WAKE", 0);
    e.xclient.format = 32;
    XSendEvent(own, e.xclient.window, 0, NoEventMask, &e);
    XSync(own, 0);
}

} // namespace vtl::test

// Files compiled after this one in the same batch use these names.
#undef Above
#undef Always
#undef BadName
#undef Below
#undef Bool
#undef Complex
#undef False
#undef KeyPress
#undef None
#undef Opposite
#undef Status
#undef True

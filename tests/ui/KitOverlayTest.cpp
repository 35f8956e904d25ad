/*
 * Puts an overlay frame into a real editor and checks its layout, its title and the two outcomes
 * of its close button. The editor takes ownership of the frame, and the test keeps a reference to
 * drive it. The first click runs with a handler installed and the second without one, so the
 * overlay must still be open in between.
 */
#include "ui/EditorFixture.h"
#include "ui/PaintProbe.h"
#include "ui/Tips.h"
#include "ui/kit/OverlayFrame.h"

#include <gtest/gtest.h>

namespace vtl::test {
namespace {

using plugin::kOverlayNone;
using plugin::kOverlayPresets;

class KitOverlay : public EditorFixture {};

TEST_F(KitOverlay, CloseButtonCallsOnCloseElseClosesTheOverlay)
{
    auto& editor = open(false);
    auto owned = std::make_unique<ui::kit::OverlayFrame>(editor.context(), "Overlay frame");
    // Taken before the pointer is moved away. Moving a unique_ptr leaves the object where it is,
    // so the reference stays valid while the editor keeps the frame.
    auto& frame = *owned;
    editor.setOverlayContent(kOverlayPresets, std::move(owned));
    editor.showOverlay(kOverlayPresets);
    ASSERT_TRUE(frame.isShowing());
    // With x at width - 62 and a width of 40, the button leaves 22 pixels free on the right.
    EXPECT_EQ(frame.closeButton.getBounds(), juce::Rectangle<int>(frame.getWidth() - 62, 14, 40, 40));
    EXPECT_EQ(ui::tipOf(frame.closeButton), "Close");

    const auto& t = ui::theme();
    const auto image = render(frame);
    EXPECT_EQ(image.getPixelAt(frame.getWidth() / 2, frame.getHeight() - 10).getARGB(), t.base.getARGB());
    expectRgbNear(farthest(image, {28, 14, 300, 40}, t.base), t.ink);
    // The search area starts left of the title's expected x of 28 and is wider than the title, so
    // a shifted or cut text shows.
    const auto [first, last] = inkColumns(image, {20, 14, 600, 40}, awayFrom(t.base, 0x60));
    EXPECT_NEAR(first, 28, 3);
    EXPECT_NEAR(last + 1 - first, ui::uiFont(24, false).getStringWidthFloat("Overlay frame"), 4);
    EXPECT_TRUE(saveShot(editor, "kit", "overlay-frame").existsAsFile());

    const auto centre = frame.closeButton.getLocalBounds().toFloat().getCentre();
    int closes = 0;
    frame.onClose = [&] { ++closes; };
    ui.click(frame.closeButton, centre);
    EXPECT_EQ(closes, 1);
    // An installed handler replaces the default: the click is counted and the overlay stays open.
    EXPECT_EQ(editor.currentOverlay(), kOverlayPresets);

    frame.onClose = nullptr;
    ui.click(frame.closeButton, centre);
    EXPECT_EQ(editor.currentOverlay(), kOverlayNone);
    // The frame is still read after closing, so closing must hide the content and not destroy it.
    EXPECT_FALSE(frame.isShowing());
    EXPECT_EQ(closes, 1);
}

} // namespace
} // namespace vtl::test

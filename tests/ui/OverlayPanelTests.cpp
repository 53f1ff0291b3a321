/*
 * Checks the three overlay panels through their shared OverlayPanel base. It covers box and child
 * placement at two window sizes, the keys that close or confirm, the button callbacks, the version
 * texts, and that opening the terms page passes no inheritable socket to the opened program.
 * Children are found by index: title, message, then two buttons.
 */
#include "ui/AboutPanel.h"
#include "ui/FactoryResetConfirmationPanel.h"
#include "ui/UpdateAvailablePanel.h"

#include "support/FakeOpener.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace corvanta::ui;

namespace
{
std::vector<juce::Rectangle<int>> childBounds (juce::Component& panel)
{
    std::vector<juce::Rectangle<int>> bounds;

    for (auto* child : panel.getChildren())
        bounds.push_back (child->getBounds());

    return bounds;
}

// Only labels and buttons add text and other children are skipped, so result indices can differ
// from child indices.
juce::StringArray childTexts (juce::Component& panel)
{
    juce::StringArray texts;

    for (auto* child : panel.getChildren())
    {
        if (auto* label = dynamic_cast<juce::Label*> (child))
            texts.add (label->getText());
        else if (auto* button = dynamic_cast<juce::Button*> (child))
            texts.add (button->getButtonText());
    }

    return texts;
}
} // namespace

TEST (OverlayPanels, BoxesAndChildrenLieAtTheirPlaces)
{
    FactoryResetConfirmationPanel factoryReset;
    AboutPanel about;
    UpdateAvailablePanel update;

    struct Case
    {
        const char* label;
        OverlayPanel& panel;
        juce::Rectangle<int> size, box;
        std::vector<juce::Rectangle<int>> children; // title, message, first button, second button
    };

    // At 1000 x 660 the boxes are centred, for example factory reset at (1000 - 540) / 2 = 230 and
    // (660 - 250) / 2 = 205. In a 560 x 280 window factory reset shrinks to 520 x 240 at (20, 20).
    // About keeps 500 x 318 and centres even though it is taller than the window: (280 - 318) / 2
    // = -19. Factory reset places its first button on the right, the others on the left.
    const Case cases[] = {
        { "factory reset", factoryReset, { 1000, 660 }, { 230, 205, 540, 250 },
          { { 260, 235, 480, 36 }, { 260, 289, 480, 58 }, { 507, 393, 136, 32 }, { 357, 393, 136, 32 } } },
        { "factory reset, small window", factoryReset, { 560, 280 }, { 20, 20, 520, 240 },
          { { 50, 50, 460, 36 }, { 50, 104, 460, 58 }, { 287, 198, 136, 32 }, { 137, 198, 136, 32 } } },
        { "about", about, { 1000, 660 }, { 250, 171, 500, 318 },
          { { 278, 199, 444, 34 }, { 278, 245, 444, 170 }, { 357, 429, 136, 32 }, { 507, 429, 136, 32 } } },
        { "about, small window", about, { 560, 280 }, { 30, -19, 500, 318 },
          { { 58, 9, 444, 34 }, { 58, 55, 444, 170 }, { 137, 239, 136, 32 }, { 287, 239, 136, 32 } } },
        { "update", update, { 1000, 660 }, { 270, 206, 460, 248 },
          { { 298, 234, 404, 34 }, { 298, 280, 404, 88 }, { 357, 394, 136, 32 }, { 507, 394, 136, 32 } } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        c.panel.setBounds (c.size);
        EXPECT_EQ (c.panel.getBoxArea(), c.box);
        EXPECT_EQ (childBounds (c.panel), c.children);
        // Every panel starts hidden and non-opaque, and wants keyboard focus.
        EXPECT_FALSE (c.panel.isVisible());
        EXPECT_FALSE (c.panel.isOpaque());
        EXPECT_TRUE (c.panel.getWantsKeyboardFocus());
    }

    EXPECT_EQ (childTexts (factoryReset), juce::StringArray ({ "Restore Defaults",
                                                               "Restore control mappings, colours and feedback settings?\n"
                                                               "Local MIDI devices and connection mode stay unchanged.",
                                                               "Restore", "Cancel" }));
    // With title and message as labels, index 3 is the update panel's second button.
    EXPECT_EQ (childTexts (update)[3], "Download");
}

TEST (OverlayPanels, EscapeClosesReturnConfirmsAndModifiedKeysPassOn)
{
    struct Case
    {
        const char* label;
        juce::KeyPress key;
        bool handled, staysOpen, confirms;
    };

    const auto escape = juce::KeyPress::escapeKey, enter = juce::KeyPress::returnKey;

    // Only unmodified Escape and Return are handled. Escape closes the panel, and Return calls the
    // confirm callback, if set, and closes it. Any modifier or other key returns false and leaves
    // the panel open.
    const Case cases[] = {
        { "Escape", juce::KeyPress (escape), true, false, false },
        { "Return", juce::KeyPress (enter), true, false, true },
        { "Shift+Return", juce::KeyPress (enter, juce::ModifierKeys::shiftModifier, 0), false, true, false },
        { "Ctrl+Escape", juce::KeyPress (escape, juce::ModifierKeys::ctrlModifier, 0), false, true, false },
        { "Alt+Return", juce::KeyPress (enter, juce::ModifierKeys::altModifier, 0), false, true, false },
        { "Space", juce::KeyPress (juce::KeyPress::spaceKey), false, true, false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.label);

        // Fresh panels for each key, since a handled key hides them.
        FactoryResetConfirmationPanel factoryReset;
        AboutPanel about;
        UpdateAvailablePanel update;
        int restores = 0, downloads = 0;
        factoryReset.onRestore = [&] { ++restores; };
        update.onDownload = [&] { ++downloads; };

        for (OverlayPanel* panel : std::initializer_list<OverlayPanel*> { &factoryReset, &about, &update })
        {
            panel->setVisible (true);
            EXPECT_EQ (panel->keyPressed (c.key), c.handled);
            EXPECT_EQ (panel->isVisible(), c.staysOpen);
        }

        // Return confirms each of the two panels with a callback exactly once, and every other key
        // confirms neither.
        EXPECT_EQ (restores, c.confirms ? 1 : 0);
        EXPECT_EQ (downloads, c.confirms ? 1 : 0);
    }

    // With nothing to call, Return only closes.
    FactoryResetConfirmationPanel unassigned;
    // With no onRestore set, Return still reports the key as handled and closes the panel.
    unassigned.setVisible (true);
    EXPECT_TRUE (unassigned.keyPressed (juce::KeyPress (enter)));
    EXPECT_FALSE (unassigned.isVisible());
}

TEST (OverlayPanels, ButtonsCloseAndConfirm)
{
    FactoryResetConfirmationPanel factoryReset;
    int restores = 0;
    factoryReset.onRestore = [&]
    {
        EXPECT_FALSE (factoryReset.isVisible()) << "the panel is hidden before the restore runs";
        ++restores;
    };

    factoryReset.setVisible (true);
    // Child 3 is Cancel and child 2 is Restore. Clicks arrive asynchronously, hence the
    // message-loop waits.
    dynamic_cast<juce::Button*> (factoryReset.getChildComponent (3))->triggerClick(); // Cancel
    EXPECT_TRUE (corvanta::test::runMessageLoopUntil ([&] { return ! factoryReset.isVisible(); }, 1000));
    EXPECT_EQ (restores, 0);

    factoryReset.setVisible (true);
    dynamic_cast<juce::Button*> (factoryReset.getChildComponent (2))->triggerClick(); // Restore
    EXPECT_TRUE (corvanta::test::runMessageLoopUntil ([&] { return restores == 1; }, 1000));
}

TEST (OverlayPanels, TextsSayTheVersions)
{
    // Only the start and end of the about text are checked, the start including the build's
    // version string.
    EXPECT_TRUE (AboutPanel::getAboutText().startsWith (juce::String ("Corvanta is a MIDI control-surface companion for Tomber.\n\nCorvanta\n\nVersion ") + JUCE_APPLICATION_VERSION_STRING + "\n"));
    EXPECT_TRUE (AboutPanel::getAboutText().endsWith ("\n\nBuilt with JUCE."));

    UpdateAvailablePanel update;
    update.setVersions ("1.0.0", "1.2.0");
    EXPECT_EQ (update.getMessageText(), "Installed version: 1.0.0\nLatest version: 1.2.0\n\nA newer version of Corvanta is available.");
    // setVersions also makes the panel visible.
    EXPECT_TRUE (update.isVisible());
}

TEST (OverlayPanels, TermsOpensTheMakersPageWithoutHandingTheBrowserAnySocket)
{
    // A browser that kept the control server's listening socket would keep its port taken
    // after a Reset or after the program ended.
    juce::StreamingSocket listener;
    ASSERT_TRUE (listener.createListener (0, "127.0.0.1"));
    // F_DUPFD copies the socket onto a descriptor of at least 150 without close-on-exec, so a
    // launched program would inherit it unless the opener closes it.
    const auto inheritable = ::fcntl (listener.getRawSocketHandle(), F_DUPFD, 150);
    ASSERT_GE (inheritable, 150);

    corvanta::test::FakeOpener opener;
    AboutPanel about;
    about.setVisible (true);
    dynamic_cast<juce::Button*> (about.getChildComponent (2))->triggerClick(); // Terms
    corvanta::test::runMessageLoopUntil ([&] { return opener.log().existsAsFile(); }, 5000);

    EXPECT_EQ (opener.waitForLog(), "[https://www.halvornsonic.com/terms]\n");
    // The fake opener logs its open descriptors one per line. Descriptor 0 must be listed, but the
    // duplicated socket must not be.
    const auto descriptors = juce::StringArray::fromLines (opener.descriptorLog().loadFileAsString().trim());
    EXPECT_TRUE (descriptors.contains ("0"));
    EXPECT_FALSE (descriptors.contains (juce::String (inheritable))) << descriptors.joinIntoString (" ");
    // Pressing the terms button leaves the about panel visible.
    EXPECT_TRUE (about.isVisible()) << "the panel stays open";

    ::close (inheritable);
}

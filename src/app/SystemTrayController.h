#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>

namespace corvanta::app
{
/** The notification-area icon: a click on it opens the menu with Setup, Reset and Quit.
    The three actions stay empty, and their items do nothing, until the application sets them.
*/
class SystemTrayController : public juce::SystemTrayIconComponent
{
public:
    SystemTrayController();
    ~SystemTrayController() override;

    std::function<void()> onSetup;
    std::function<void()> onReset;
    std::function<void()> onQuit;

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;

    /** Opens the menu at the mouse position and returns at once; the chosen item runs later. */
    void showMenu();

    /** The icon: a white knob outline with its pointer towards the upper right, 32 x 32. */
    static juce::Image makeTrayIconImage();

    /** The look the tray menu is drawn with, one for the whole process. */
    static juce::LookAndFeel& getTrayMenuLookAndFeel();

    /** The name of the icon's own window, where the system shows it without a tray. */
    static constexpr const char* windowName = "Corvanta Tray";

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SystemTrayController)
};
} // namespace corvanta::app

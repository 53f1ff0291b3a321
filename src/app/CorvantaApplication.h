/*
 * Declares the application and its main window. The application owns each long-lived piece through
 * a unique pointer. The platform helpers are only declared here, so their full types are needed
 * only where those members are created and destroyed. The window keeps its content's aspect ratio
 * through a constrainer, and it stores its bounds in the settings once it has been shown.
 */
#pragma once

#include "SystemTrayController.h"
#include "ui/ContentAspectRatioConstrainer.h"
#include "ui/CorvantaLookAndFeel.h"
#include "settings/ManagedPropertiesFile.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace corvanta::platform
{
class QuitRequestListener;
class SingleInstanceHandover;
class WindowEventDelivery;
class WindowRepaintPacer;
}

class CorvantaApplication final : public juce::JUCEApplication
{
public:
    CorvantaApplication();
    ~CorvantaApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    class MainWindow final : public juce::DocumentWindow
    {
    public:
        MainWindow (const juce::String& name, std::function<void()> onCloseCallback);

        void resized() override;
        void moved() override;
        void closeButtonPressed() override;

        /** Puts the window where it was last, or centred on first start, inside the display's user area. */
        void restoreWindowBounds();
        void saveWindowBounds();

        /** The bounds the window takes in a display's user area, for stored bounds or none. */
        static juce::Rectangle<int> chooseWindowBounds (juce::Rectangle<int> userArea,
                                                        std::optional<juce::Rectangle<int>> storedBounds);

        std::function<void()> onClose;

    private:
        void takeFrameBorderFromPeer();

        /* The shared settings file, asked to save after each stored change of bounds. */
        corvanta::settings::ManagedPropertiesFile* settings;
        corvanta::ui::ContentAspectRatioConstrainer constrainer;
        /* The frame's size as the peer reports it, added to the content limits; it stays zero
           until the peer knows it. */
        juce::BorderSize<int> frameBorder;
        double aspectRatio;
        /* Off until the constructor has placed and shown the window, so moves and resizes during
           setup are not stored. */
        bool boundsSavingEnabled = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    void showMainWindow();

    std::unique_ptr<corvanta::ui::CorvantaLookAndFeel> lookAndFeel;
    std::unique_ptr<corvanta::app::SystemTrayController> trayController;
    std::unique_ptr<MainWindow> mainWindow;
    /* Null where the framework keeps a single instance itself. */
    std::unique_ptr<corvanta::platform::SingleInstanceHandover> singleInstance;
    std::unique_ptr<corvanta::platform::QuitRequestListener> quitRequests;
    std::unique_ptr<corvanta::platform::WindowEventDelivery> windowEventDelivery;
    std::unique_ptr<corvanta::platform::WindowRepaintPacer> windowRepaintPacer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorvantaApplication)
};

/*
 * Drives the program's lifetime. initialise first settles single-instance ownership, and when this
 * start has handed over to a running instance it quits before building anything. Otherwise it
 * creates the platform helpers, the look and feel, the tray icon and the main window, and wires
 * the tray's actions to them. Closing the window only hides it, and shutdown and the destructor
 * release the members in one fixed order.
 */
#include "CorvantaApplication.h"

#include "platform/ProcessSetup.h"
#include "platform/QuitRequestListener.h"
#include "platform/SingleInstanceHandover.h"
#include "platform/WindowEventDelivery.h"
#include "platform/WindowRepaintPacer.h"
#include "ui/MainComponent.h"

namespace
{
// Returns null when no application of this class is registered, so the queued calls below then do
// nothing.
CorvantaApplication* getRunningApplication()
{
    return dynamic_cast<CorvantaApplication*> (juce::JUCEApplicationBase::getInstance());
}
} // namespace

CorvantaApplication::CorvantaApplication()
{
    corvanta::platform::ignoreBrokenPipeSignal();
    corvanta::platform::silenceSoundLibraryErrors();
}

CorvantaApplication::~CorvantaApplication()
{
    // Same order as shutdown: the window goes before the look and feel it draws with, and the
    // desktop's default look is cleared before that object is destroyed. Members that shutdown
    // already reset stay null.
    mainWindow = nullptr;
    trayController = nullptr;
    juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);
    lookAndFeel = nullptr;
    windowRepaintPacer = nullptr;
    windowEventDelivery = nullptr;
    singleInstance = nullptr;
    quitRequests = nullptr;
}

const juce::String CorvantaApplication::getApplicationName() { return "Corvanta"; }
const juce::String CorvantaApplication::getApplicationVersion() { return JUCE_APPLICATION_VERSION_STRING; }

bool CorvantaApplication::moreThanOneInstanceAllowed()
{
    // Where the framework cannot tell the running instance about a second start, the
    // platform layer keeps one instance per user and settings folder instead.
    return ! corvanta::platform::SingleInstanceHandover::usesFrameworkSingleInstance();
}

void CorvantaApplication::initialise (const juce::String&)
{
    if (! corvanta::platform::SingleInstanceHandover::usesFrameworkSingleInstance())
    {
        singleInstance = corvanta::platform::SingleInstanceHandover::create();

        // Keeps one instance per settings folder. The callback is posted to the message thread,
        // and there it shows the running window, as the framework does for a second start.
        const auto role = singleInstance->claim (corvanta::settings::ManagedPropertiesFile::getSettingsFile().getParentDirectory(), []
        {
            juce::MessageManager::callAsync ([]
            {
                if (auto* application = getRunningApplication())
                    application->anotherInstanceStarted ({});
            });
        });

        // This start handed over, so it ends with return value 0, and shutdown then finds every
        // member null.
        if (role == corvanta::platform::SingleInstanceHandover::Role::handedOver)
        {
            setApplicationReturnValue (0);
            quit();
            return;
        }
    }

    // A quit request from the system takes the same path as the framework's own, on the message
    // thread.
    quitRequests = corvanta::platform::QuitRequestListener::create ([]
    {
        juce::MessageManager::callAsync ([]
        {
            if (auto* application = getRunningApplication())
                application->systemRequestedQuit();
        });
    });

    corvanta::platform::quitWhenTheDisplayIsLost();
    windowEventDelivery = corvanta::platform::WindowEventDelivery::create();
    windowRepaintPacer = corvanta::platform::WindowRepaintPacer::create();

    lookAndFeel = std::make_unique<corvanta::ui::CorvantaLookAndFeel>();
    juce::Desktop::getInstance().setDefaultLookAndFeel (lookAndFeel.get());

    trayController = std::make_unique<corvanta::app::SystemTrayController>();

    // Closing hides the window, and the program keeps running behind the tray icon until Quit.
    mainWindow = std::make_unique<MainWindow> (getApplicationName(), [this]
    {
        if (mainWindow != nullptr)
            mainWindow->setVisible (false);
    });

    trayController->onSetup = [this] { showMainWindow(); };
    // Reset reaches the bridge through the window's content; without a window or that content it
    // does nothing.
    trayController->onReset = [this]
    {
        if (mainWindow != nullptr)
            if (auto* content = dynamic_cast<MainComponent*> (mainWindow->getContentComponent()))
                content->restartBridge();
    };
    trayController->onQuit = [this] { quit(); };
}

void CorvantaApplication::shutdown()
{
    mainWindow = nullptr;
    trayController = nullptr;
    juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);
    lookAndFeel = nullptr;
    windowRepaintPacer = nullptr;
    windowEventDelivery = nullptr;
    singleInstance = nullptr;

    // Last, so that a second request during the shutdown cannot cut it short, and while the
    // message manager still exists: the listener's thread may be inside callAsync.
    quitRequests = nullptr;
}

void CorvantaApplication::anotherInstanceStarted (const juce::String&)
{
    showMainWindow();
}

void CorvantaApplication::systemRequestedQuit()
{
    quit();
}

void CorvantaApplication::showMainWindow()
{
    if (mainWindow == nullptr)
        return;

    mainWindow->setVisible (true);
    mainWindow->toFront (true);
}

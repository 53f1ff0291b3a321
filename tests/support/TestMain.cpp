// Entry point of every test executable: each test process gets a HOME of its own, so the
// settings store and the program's single-instance lock never meet another test's.

#include "platform/ProcessSetup.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace
{
juce::JUCEApplicationBase* createNoApplication() { return nullptr; }

std::string makeTemporaryHome()
{
    char pattern[] = "/tmp/corvanta-test-home.XXXXXX";

    if (::mkdtemp (pattern) == nullptr)
        return {};

    return pattern;
}
} // namespace

int main (int argc, char** argv)
{
    corvanta::platform::ignoreBrokenPipeSignal();
    corvanta::platform::silenceSoundLibraryErrors();

    const auto home = makeTemporaryHome();

    if (home.empty())
        return 1;

    ::setenv ("HOME", home.c_str(), 1);

    for (auto* variable : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DOCUMENTS_DIR", "XDG_CACHE_HOME" })
        ::unsetenv (variable);

    // With no application object the framework ends the process on the first X error
    // (which bare Xvfb without a window manager produces); a set creator makes it carry on.
    juce::JUCEApplicationBase::createInstance = createNoApplication;

    ::testing::InitGoogleTest (&argc, argv);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI framework;
        result = RUN_ALL_TESTS();
    }

    juce::File (home).deleteRecursively();
    return result;
}

/*
 * Spawns the program as a child process whose environment has HOME replaced and every XDG_
 * variable dropped, and optionally DISPLAY replaced and standard error redirected to a file. The
 * settings file lives under that HOME, and the helpers read and write it in the framework's
 * PROPERTIES/VALUE form. The child is reaped only through waitForExit, which caches the exit once
 * seen; isRunning and terminate go through it. A child still running when the launcher is
 * destroyed is killed and reaped.
 */
#include "ProgramLauncher.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace corvanta::test
{
ProgramLauncher::ProgramLauncher (const juce::File& homeFolder) : ProgramLauncher (homeFolder, getProgramFile())
{
}

ProgramLauncher::ProgramLauncher (const juce::File& homeFolder, const juce::File& programFile)
    : home (homeFolder),
      program (programFile)
{
    home.createDirectory();
}

ProgramLauncher::~ProgramLauncher()
{
    // SIGKILL cannot be caught, so the following waitpid returns promptly and leaves no zombie
    // behind.
    if (processId > 0 && ! exited)
    {
        ::kill (processId, SIGKILL);
        ::waitpid (processId, nullptr, 0);
    }
}

juce::File ProgramLauncher::getProgramFile()
{
    const auto* path = std::getenv ("CORVANTA_PROGRAM");
    return path != nullptr ? juce::File (path) : juce::File();
}

juce::File ProgramLauncher::getSettingsFile() const
{
    return getSettingsFileIn (home);
}

juce::File ProgramLauncher::getSettingsFileIn (const juce::File& homeFolder)
{
    return homeFolder.getChildFile (".config/Halvorn Sonic/Corvanta/Corvanta.settings");
}

juce::StringPairArray ProgramLauncher::readSettings() const
{
    return readSettingsFile (getSettingsFile());
}

bool ProgramLauncher::writeSettings (const juce::StringPairArray& values) const
{
    return writeSettingsFile (getSettingsFile(), values);
}

juce::StringPairArray ProgramLauncher::readSettingsFile (const juce::File& settingsFile)
{
    juce::StringPairArray values;

    // A missing or unreadable file gives an empty result; when a name appears twice, the later
    // value wins.
    if (auto xml = juce::parseXML (settingsFile))
        for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
            values.set (value->getStringAttribute ("name"), value->getStringAttribute ("val"));

    return values;
}

bool ProgramLauncher::writeSettingsFile (const juce::File& settingsFile, const juce::StringPairArray& values)
{
    juce::XmlElement root ("PROPERTIES");

    for (const auto& key : values.getAllKeys())
    {
        auto* element = root.createNewChildElement ("VALUE");
        element->setAttribute ("name", key);
        element->setAttribute ("val", values[key]);
    }

    settingsFile.getParentDirectory().createDirectory();
    return root.writeTo (settingsFile);
}

bool ProgramLauncher::start()
{
    // Checked first, so a missing program reports false instead of a child that fails at exec.
    if (! program.existsAsFile())
        return false;

    std::vector<std::string> environment;

    for (auto** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string variable (*entry);

        // rfind with position 0 is a prefix test. The test's own DISPLAY is kept unless setDisplay
        // gave another one.
        if (variable.rfind ("HOME=", 0) != 0 && variable.rfind ("XDG_", 0) != 0
            && (display.isEmpty() || variable.rfind ("DISPLAY=", 0) != 0))
            environment.push_back (variable);
    }

    environment.push_back ("HOME=" + home.getFullPathName().toStdString());

    if (display.isNotEmpty())
        environment.push_back ("DISPLAY=" + display.toStdString());

    // The pointers refer into the strings in environment, which must outlive posix_spawn below.
    std::vector<char*> environmentPointers;
    for (auto& variable : environment)
        environmentPointers.push_back (variable.data());
    environmentPointers.push_back (nullptr);

    auto path = program.getFullPathName().toStdString();
    char* arguments[] = { path.data(), nullptr };

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    const auto errorPath = errorOutput.getFullPathName().toStdString();

    if (errorOutput != juce::File())
        posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    // Resetting these lets one launcher start the program again after an earlier run has ended.
    exited = false;
    exitStatus = -1;
    const auto spawned = posix_spawn (&processId, path.c_str(), &actions, nullptr, arguments, environmentPointers.data()) == 0;
    posix_spawn_file_actions_destroy (&actions);
    return spawned;
}

bool ProgramLauncher::isRunning()
{
    // waitForExit also returns -1 for a child killed by a signal, so exited tells that case apart
    // from a running one.
    return waitForExit (0) == -1 && ! exited;
}

int ProgramLauncher::waitForExit (int timeoutMilliseconds)
{
    if (processId <= 0)
        return -1;

    // With a timeout of 0, end has passed after the first waitpid, so the call only polls once
    // without sleeping.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;

    while (! exited)
    {
        int status = 0;
        const auto result = ::waitpid (processId, &status, WNOHANG);

        if (result == processId)
        {
            exited = true;
            // A signal death leaves -1. For example, a child ended by SIGKILL gives -1 here, and
            // one calling exit (3) gives 3.
            exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
            break;
        }

        if (juce::Time::getMillisecondCounter() >= end)
            return -1;

        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    // Once exited is set, later calls return this cached status without calling waitpid on a pid
    // already reaped.
    return exitStatus;
}

int ProgramLauncher::terminate (int timeoutMilliseconds)
{
    // No signal is sent to a child already reaped, since its pid may by now belong to another
    // process.
    if (processId > 0 && ! exited)
        ::kill (processId, SIGTERM);

    return waitForExit (timeoutMilliseconds);
}
} // namespace corvanta::test

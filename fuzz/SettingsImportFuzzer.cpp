// A settings file someone shared, loaded through the import, and the same bytes found as the
// settings store at start: screened, set aside when unreadable, else read, written again and
// read back, which must give the same values, less the characters that XML allows in no form
// (written as U+FFFD). The store lives in a HOME of its own under
// /dev/shm, since every successful import writes it.

#include "core/Utf8Text.h"
#include "settings/ManagedPropertiesFile.h"
#include "settings/SettingsFileCoordinator.h"
#include "settings/SettingsStoreFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace
{
juce::File home, workFolder;

void removeHome()
{
    home.deleteRecursively();
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    char pattern[] = "/dev/shm/corvanta-fuzz.XXXXXX";

    if (::mkdtemp (pattern) == nullptr)
        return 1;

    ::setenv ("HOME", pattern, 1);
    ::unsetenv ("XDG_CONFIG_HOME");
    home = juce::File (pattern);
    workFolder = home.getChildFile ("work");
    workFolder.createDirectory();
    std::atexit (removeHome);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace corvanta::settings;

    const auto shared = workFolder.getChildFile ("shared.corvanta");
    shared.replaceWithData (data, size);

    WebControlSettings controls;
    FeedbackAppearanceSettings appearance;
    WebInterfaceSettings webInterface;
    juce::String error;
    SettingsFileCoordinator::importFromFile (shared, controls, appearance, webInterface, error);

    const auto store = workFolder.getChildFile ("Corvanta.settings");
    store.replaceWithData (data, size);

    {
        SettingsStoreFile storeFile (store);
        juce::StringPairArray values (false);
        storeFile.load (values);

        // Two names that differ only in such characters become one: nothing to compare then.
        juce::StringPairArray expected (false);
        auto namesStayApart = true;

        for (int i = 0; i < values.size(); ++i)
        {
            const auto name = corvanta::core::withCharactersXmlRefusesReplaced (values.getAllKeys()[i]);
            namesStayApart = namesStayApart && ! expected.containsKey (name);
            expected.set (name, corvanta::core::withCharactersXmlRefusesReplaced (values.getAllValues()[i]));
        }

        juce::StringPairArray readBack (false);

        if (storeFile.write (values) == SettingsStoreFile::WriteResult::written && namesStayApart
            && ! (SettingsStoreFile::readValues (store, readBack) && readBack == expected))
            std::abort();
    }

    // Set-aside copies would pile up over millions of runs.
    for (const auto& copy : workFolder.findChildFiles (juce::File::findFiles, false, "Corvanta.settings.unreadable-*"))
        copy.deleteFile();

    return 0;
}

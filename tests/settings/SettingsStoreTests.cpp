#include "settings/ControlConnectionSettings.h"
#include "settings/FactoryDefaults.h"
#include "settings/MidiDeviceSettings.h"
#include "settings/PresetDirectorySettings.h"
#include "settings/SettingsFileCoordinator.h"
#include "settings/WindowBoundsSettings.h"
#include "support/FileSizeLimit.h"
#include "support/FileWriteCounter.h"
#include "support/ImmovableFile.h"
#include "support/MessageLoop.h"
#include "support/SettingsStoreForTests.h"
#include "core/XmlTextScreen.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <thread>

using namespace corvanta::settings;

namespace
{
class SettingsStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        store = ManagedPropertiesFile::getInstance();
        store->clear();
        store->saveIfStillNeeded();
    }

    juce::String fileText() const { return ManagedPropertiesFile::getSettingsFile().loadFileAsString(); }

    ManagedPropertiesFile* store = nullptr;
};
} // namespace

TEST_F (SettingsStore, LivesUnderTheApplicationDataFolderOnEveryPlatform)
{
    const auto expected = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                              .getChildFile (".config/Halvorn Sonic/Corvanta/Corvanta.settings");
    EXPECT_EQ (ManagedPropertiesFile::getSettingsFile(), expected);
    EXPECT_EQ (store->getFile(), expected);
}

TEST_F (SettingsStore, EveryChangeIsOnDiskAtOnce)
{
    MidiDeviceSettings devices;
    devices.setMidiOutputDeviceIdentifier ("out-1");

    auto xml = juce::parseXML (fileText());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("PROPERTIES"));
    auto* value = xml->getChildByAttribute ("name", "midiOutputDeviceIdentifier");
    ASSERT_NE (value, nullptr);
    EXPECT_EQ (value->getStringAttribute ("val"), "out-1");
}

TEST_F (SettingsStore, SettingTheSameTextWritesNothing)
{
    MidiDeviceSettings devices;
    devices.setMidiInputDeviceIdentifier ("in-1");

    auto file = ManagedPropertiesFile::getSettingsFile();
    file.setLastModificationTime (juce::Time (juce::int64 (946684800000)));
    devices.setMidiInputDeviceIdentifier ("in-1");
    EXPECT_EQ (file.getLastModificationTime().getYear(), 2000);

    devices.setMidiInputDeviceIdentifier ("");
    EXPECT_TRUE (store->containsKey ("midiInputDeviceIdentifier"));
    EXPECT_EQ (devices.getMidiInputDeviceIdentifier(), "");
    EXPECT_NE (file.getLastModificationTime().getYear(), 2000);
}

TEST_F (SettingsStore, DeviceIdentifiersKeepTheirOwnKeys)
{
    MidiDeviceSettings devices;
    devices.setMidiInputDeviceIdentifier ("a");
    devices.setMidiOutputDeviceIdentifier ("b");
    devices.setSurfaceMidiInputDeviceIdentifier ("c");
    devices.setSurfaceMidiOutputDeviceIdentifier ("d");

    EXPECT_EQ (store->getValue ("midiInputDeviceIdentifier"), "a");
    EXPECT_EQ (store->getValue ("midiOutputDeviceIdentifier"), "b");
    EXPECT_EQ (store->getValue ("surfaceMidiInputDeviceIdentifier"), "c");
    EXPECT_EQ (store->getValue ("surfaceMidiOutputDeviceIdentifier"), "d");
    EXPECT_EQ (MidiDeviceSettings().getSurfaceMidiOutputDeviceIdentifier(), "d");
}

TEST_F (SettingsStore, ConnectionModeIsUsbOnlyForTwo)
{
    struct Case
    {
        const char* stored;
        ControlConnectionMode expected;
    };

    const Case cases[] = {
        { nullptr, ControlConnectionMode::wifi },
        { "2", ControlConnectionMode::usb },
        { "1", ControlConnectionMode::wifi },
        { "0", ControlConnectionMode::wifi },
        { "3", ControlConnectionMode::wifi },
        { "usb", ControlConnectionMode::wifi },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.stored == nullptr ? "absent" : c.stored);
        store->removeValue ("controlConnectionMode");

        if (c.stored != nullptr)
            store->setValue ("controlConnectionMode", c.stored);

        EXPECT_EQ (ControlConnectionSettings().getControlConnectionMode(), c.expected);
    }

    ControlConnectionSettings().setControlConnectionMode (ControlConnectionMode::usb);
    EXPECT_EQ (store->getValue ("controlConnectionMode"), "2");
}

TEST_F (SettingsStore, WindowBoundsArePresentOnlyWithWidthAndHeight)
{
    WindowBoundsSettings bounds;
    EXPECT_FALSE (bounds.hasWindowBounds());
    EXPECT_EQ (bounds.getWindowBounds(), juce::Rectangle<int>());

    store->setValue ("windowWidth", 800);
    EXPECT_FALSE (bounds.hasWindowBounds());

    store->setValue ("windowHeight", 0);
    store->setValue ("windowwidth", 5); // keys are case-sensitive
    EXPECT_TRUE (bounds.hasWindowBounds());
    EXPECT_EQ (bounds.getWindowBounds(), juce::Rectangle<int> (0, 0, 800, 0));

    bounds.setWindowBounds ({ -5, 10, 1000, 660 });
    EXPECT_EQ (WindowBoundsSettings().getWindowBounds(), juce::Rectangle<int> (-5, 10, 1000, 660));
    EXPECT_EQ (store->getValue ("windowX"), "-5");
}

TEST_F (SettingsStore, WindowBoundsReachTheFileWhole)
{
    // A reader of the file, or a program ended between two writes, must find one of the
    // window's placements, never a move that is half on disk.
    const juce::Rectangle<int> placements[] = { { 0, 0, 800, 528 }, { 140, 182, 1000, 660 } };
    WindowBoundsSettings bounds;
    bounds.setWindowBounds (placements[0]);

    std::atomic<bool> writing { true };
    std::atomic<int> reads { 0 };
    juce::StringArray torn;

    std::thread reader ([&]
    {
        while (writing || reads == 0)
        {
            const auto xml = juce::parseXML (fileText());

            if (xml == nullptr)
                continue;

            const auto value = [&] (const char* key)
            {
                auto* element = xml->getChildByAttribute ("name", key);
                return element != nullptr ? element->getIntAttribute ("val") : -1;
            };

            const juce::Rectangle<int> read (value ("windowX"), value ("windowY"), value ("windowWidth"), value ("windowHeight"));
            ++reads;

            if (read != placements[0] && read != placements[1])
                torn.addIfNotAlreadyThere (read.toString());
        }
    });

    for (int move = 0; move < 60; ++move)
        bounds.setWindowBounds (placements[(move + 1) % 2]);

    writing = false;
    reader.join();

    EXPECT_TRUE (torn.isEmpty()) << torn.joinIntoString ("; ");
    EXPECT_EQ (WindowBoundsSettings().getWindowBounds(), placements[0]);
}

TEST_F (SettingsStore, AMoveOfTheWindowIsOneChangeAndTheSamePlaceNone)
{
    // What is derived from the store learns from the change count that it is out of date.
    WindowBoundsSettings bounds;
    bounds.setWindowBounds ({ 10, 20, 800, 528 });

    struct Case
    {
        const char* label;
        juce::Rectangle<int> placement;
        juce::uint64 changes;
    };

    const Case cases[] = {
        { "moved", { 30, 20, 800, 528 }, 1 },
        { "moved and resized", { 0, 0, 1000, 660 }, 1 },
        { "left where it is", { 0, 0, 1000, 660 }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto before = store->getChangeCount();
        bounds.setWindowBounds (c.placement);
        EXPECT_EQ (store->getChangeCount() - before, c.changes);
        EXPECT_EQ (bounds.getWindowBounds(), c.placement);
    }
}

TEST_F (SettingsStore, ChangesMadeTogetherReachTheFileInOneWrite)
{
    store->setValue ("first", 1);
    corvanta::test::FileWriteCounter writes (ManagedPropertiesFile::getSettingsFile());

    {
        const ManagedPropertiesFile::ChangesTogether together (*store);
        store->setValue ("second", 2);

        {
            const ManagedPropertiesFile::ChangesTogether nested (*store);
            store->removeValue ("first");
        }

        store->saveIfStillNeeded();
        EXPECT_EQ (writes.getCount(), 0);
        EXPECT_TRUE (fileText().contains ("\"first\""));
    }

    EXPECT_EQ (writes.getCount(), 1);
    EXPECT_FALSE (fileText().contains ("\"first\""));
    EXPECT_TRUE (fileText().contains ("name=\"second\" val=\"2\""));

    // Each change on its own is written at once.
    store->setValue ("third", 3);
    EXPECT_EQ (writes.getCount(), 2);
}

TEST_F (SettingsStore, AChangeThatWouldOutgrowTheFileIsUndoneAndTheFileKeptAsItWas)
{
    using corvanta::test::fillerKey;
    const auto filled = corvanta::test::fillSettingsStore (40);
    const auto filler = store->getValue (fillerKey);
    const auto onDisk = corvanta::test::readSettingsFileBytes();
    const auto hundred = juce::String::repeatedString ("x", 100);

    struct Case
    {
        const char* what;
        std::function<void()> change;
    };

    const Case cases[] = {
        { "a new value set on its own", [&] { store->setValue ("grown", hundred); } },
        { "a value made longer", [&] { store->setValue (fillerKey, filler + hundred); } },
        { "the window's bounds", [&] { WindowBoundsSettings().setWindowBounds ({ -1000000, -1000000, 1000000, 1000000 }); } },
        { "changes made together, the first of which would fit alone", [&]
          {
              ManagedPropertiesFile::ChangesTogether together (*store);
              store->setValue ("small", 1);
              store->setValue ("grown", hundred);
              EXPECT_EQ (together.end(), ManagedPropertiesFile::SaveResult::refused);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.change();

        EXPECT_EQ (corvanta::test::readSettingsFileBytes(), onDisk);
        EXPECT_EQ (store->getAllProperties().size(), 1);
        EXPECT_EQ (store->getValue (fillerKey), filler);
        EXPECT_FALSE (store->needsToBeSaved());
    }

    // A change that fits is still written.
    store->setValue ("small", 1);
    EXPECT_GT (ManagedPropertiesFile::getSettingsFile().getSize(), filled);
    EXPECT_TRUE (fileText().contains ("name=\"small\" val=\"1\""));
}

TEST_F (SettingsStore, TheLargestStoreTheProgramWritesIsReadBackWholeAndItsExportLoadsAgain)
{
    // Every text at its bound, in the characters the file spells longest: U+10FFFD, and those
    // from U+100000 that tell the identifiers apart, are each written as a ten-byte reference.
    const auto longest = [] (int length, juce::juce_wchar last = 0x10fffd)
    {
        return juce::String::repeatedString (juce::String::charToString (0x10fffd), length - 1) + juce::String::charToString (last);
    };

    const auto atTheirWidest = [&] (ControlDefinition control)
    {
        control.name = longest (WebControlSettings::maximumNameLength);
        control.number = control.primaryColourVelocity = control.decreaseColourVelocity = 127;
        control.increaseColourVelocity = control.pressNoteNumber = 127;
        control.channel = 16;
        control.feedbackIntensity = 100;
        control.speed = 150;
        control.type = ControlMessageType::note;
        control.reverseDirection = false;
        return control;
    };

    std::vector<ControlDefinition> controls;

    for (const auto& factory : FactoryDefaults::getControls())
        controls.push_back (atTheirWidest (factory));

    for (int i = 0; i < WebControlSettings::maximumCustomControls; ++i)
        controls.push_back (atTheirWidest ({ longest (WebControlSettings::maximumIdentifierLength, 0x100000 + i), {} }));

    WebControlSettings webControls;
    FeedbackAppearanceSettings appearance;
    WebInterfaceSettings webInterface;

    {
        ManagedPropertiesFile::ChangesTogether together (*store);
        ASSERT_EQ (webControls.replaceControls (controls), WebControlSettings::StoreResult::stored);

        MidiDeviceSettings devices;
        const auto device = longest (MidiDeviceSettings::maximumIdentifierLength);
        devices.setMidiInputDeviceIdentifier (device);
        devices.setMidiOutputDeviceIdentifier (device);
        devices.setSurfaceMidiInputDeviceIdentifier (device);
        devices.setSurfaceMidiOutputDeviceIdentifier (device);

        // No such folder can be made here; stored as the folder setter stores one.
        store->setValue ("presetLoadDirectory", longest (PresetDirectorySettings::maximumPathLength));
        store->setValue ("presetSaveDirectory", longest (PresetDirectorySettings::maximumPathLength));

        WindowBoundsSettings().setWindowBounds ({ std::numeric_limits<int>::min(), std::numeric_limits<int>::min(),
                                                  std::numeric_limits<int>::min(), std::numeric_limits<int>::min() });
        ControlConnectionSettings().setControlConnectionMode (ControlConnectionMode::usb);
        store->setValue ("installedTomberControlFileHash", juce::String::repeatedString ("f", 64));

        appearance.setBackgroundMode (BackgroundMode::black);
        appearance.setFeedbackPaletteVelocity (127);
        appearance.setOverallFeedbackIntensity (100);
        appearance.setHapticIntensity (100);
        appearance.setHapticFeedbackEnabled (true);
        appearance.setVisualFeedbackIntensity (100);
        appearance.setVisualFeedbackEnabled (true);
        appearance.setVisualFeedbackLengthMs (100);
        appearance.setVisualFeedbackButtons (true);
        appearance.setVisualFeedbackKnobs (true);
        appearance.setVisualFeedbackFaders (true);
        appearance.setVisualFeedbackBar (true);
        webInterface.setSlowFaders (true);
        webInterface.setMomentum (true);
        webInterface.setEditMode (true);
        webInterface.setLayoutMode (WebLayoutMode::fill);
        webInterface.setPanelAssignments ({ "presets", "presets", "presets" });

        ASSERT_EQ (together.end(), ManagedPropertiesFile::SaveResult::saved);
    }

    const auto file = ManagedPropertiesFile::getSettingsFile();
    EXPECT_LE (file.getSize(), SettingsStoreFile::maximumSize);

    juce::StringPairArray read (false);
    ASSERT_TRUE (SettingsStoreFile::readValues (file, read));
    EXPECT_EQ (read.size(), store->getAllProperties().size());

    for (const auto& key : store->getAllProperties().getAllKeys())
        EXPECT_EQ (read[key], store->getValue (key)) << key;

    const auto exported = juce::File::createTempFile (".corvanta");
    juce::String error;
    ASSERT_TRUE (SettingsFileCoordinator::exportToFile (exported, webControls, appearance, webInterface, error));
    EXPECT_LE (exported.getSize(), SettingsFileCoordinator::maximumImportSize);

    const auto before = webControls.getControls();
    webControls.clearStoredControls();
    EXPECT_TRUE (SettingsFileCoordinator::importFromFile (exported, webControls, appearance, webInterface, error)) << error;
    EXPECT_EQ (webControls.getControls(), before);
    exported.deleteFile();
}

TEST_F (SettingsStore, AnEarlierChangeStillWaitingForTheFileOutlivesARefusedOne)
{
    corvanta::test::fillSettingsStore (40);
    corvanta::test::ImmovableFile held (ManagedPropertiesFile::getSettingsFile());

    if (! held.isHeld())
        GTEST_SKIP() << "The file system keeps no immutable attribute.";

    store->setValue ("kept", 1);
    ASSERT_TRUE (store->needsToBeSaved());

    store->setValue ("grown", juce::String::repeatedString ("x", 100));
    EXPECT_FALSE (store->containsKey ("grown"));
    EXPECT_EQ (store->getValue ("kept"), "1");
    EXPECT_TRUE (store->needsToBeSaved());

    held.release();
    EXPECT_EQ (store->saveIfStillNeeded(), ManagedPropertiesFile::SaveResult::saved);
    EXPECT_TRUE (fileText().contains ("name=\"kept\" val=\"1\""));
}

TEST_F (SettingsStore, AChangeTheFileCannotTakeHoldsIsReportedAndIsWrittenByItselfOnceItCan)
{
    // A store larger than the disk takes: every write of it stops part-way.
    corvanta::test::storeValue (corvanta::test::fillerKey, juce::String::repeatedString ("x", 6000));
    const auto onDisk = corvanta::test::readSettingsFileBytes();
    const auto folder = ManagedPropertiesFile::getSettingsFile().getParentDirectory();

    struct Listener final : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++told; }
        int told = 0;
    } listener;

    store->addUnsavedChangesListener (&listener);
    corvanta::test::FileSizeLimit fullDisk (4096);
    ASSERT_TRUE (fullDisk.isHeld());

    MidiDeviceSettings().setMidiOutputDeviceIdentifier ("out-2");
    ManagedPropertiesFile::ChangesTogether together (*store);
    store->setValue ("second", 2);
    const auto saved = together.end();
    fullDisk.lift();

    EXPECT_EQ (saved, ManagedPropertiesFile::SaveResult::notSaved);
    EXPECT_EQ (store->getUnsavedReason(), "the system does not let Corvanta write a file that large");
    EXPECT_EQ (MidiDeviceSettings().getMidiOutputDeviceIdentifier(), "out-2");
    EXPECT_EQ (corvanta::test::readSettingsFileBytes(), onDisk);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    EXPECT_TRUE (corvanta::test::runMessageLoopUntil ([&] { return listener.told > 0; }, 5000));

    // Once the disk takes it, the store writes everything it holds without being asked.
    const auto told = listener.told;
    EXPECT_TRUE (corvanta::test::runMessageLoopUntil ([&] { return fileText().contains ("\"second\""); },
                                                      ManagedPropertiesFile::retryIntervalMilliseconds + 5000));
    EXPECT_TRUE (fileText().contains ("name=\"midiOutputDeviceIdentifier\" val=\"out-2\""));
    EXPECT_EQ (store->getUnsavedReason(), "");
    EXPECT_TRUE (corvanta::test::runMessageLoopUntil ([&] { return listener.told > told; }, 5000));
    store->removeUnsavedChangesListener (&listener);
}

TEST_F (SettingsStore, DeviceIdentifiersBeyondTheirBoundLeaveTheStoreAsItWas)
{
    MidiDeviceSettings devices;
    devices.setMidiInputDeviceIdentifier ("in-1");

    const auto longest = juce::String::repeatedString ("d", MidiDeviceSettings::maximumIdentifierLength);
    devices.setMidiOutputDeviceIdentifier (longest);
    EXPECT_EQ (devices.getMidiOutputDeviceIdentifier(), longest);

    devices.setMidiInputDeviceIdentifier (longest + "d");
    EXPECT_EQ (devices.getMidiInputDeviceIdentifier(), "in-1");
}

TEST_F (SettingsStore, PresetFoldersAreStoredOnlyWhenTheyExist)
{
    PresetDirectorySettings folders;
    auto existing = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("corvanta presets");
    ASSERT_TRUE (existing.createDirectory().wasOk());

    auto plainFile = existing.getChildFile ("not-a-folder.txt");
    ASSERT_TRUE (plainFile.replaceWithText ("x"));

    folders.setPresetLoadDirectory (plainFile);
    folders.setPresetLoadDirectory (existing.getChildFile ("missing"));
    EXPECT_FALSE (store->containsKey ("presetLoadDirectory"));

    folders.setPresetSaveDirectory (existing);
    EXPECT_EQ (folders.getPresetSaveDirectory(), existing);

    // Spaces around a stored path are ignored.
    store->setValue ("presetLoadDirectory", "  " + existing.getFullPathName() + "  ");
    EXPECT_EQ (folders.getPresetLoadDirectory(), existing);

    existing.deleteRecursively();
}

TEST_F (SettingsStore, AMissingPresetFolderFallsBackToTheCreatedDefault)
{
    const auto expectedDefault = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                                     .getChildFile ("Halvorn Sonic/Corvanta");
    expectedDefault.deleteRecursively();

    store->setValue ("presetSaveDirectory", "/no/such/folder");
    EXPECT_EQ (PresetDirectorySettings().getPresetSaveDirectory(), expectedDefault);
    EXPECT_TRUE (expectedDefault.isDirectory());
    EXPECT_EQ (PresetDirectorySettings().getPresetLoadDirectory(), expectedDefault);
}

TEST_F (SettingsStore, TheDefaultFolderFallsBackToDocumentsWhenItCannotBeCreated)
{
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    const auto vendorFolder = documents.getChildFile ("Halvorn Sonic");
    vendorFolder.deleteRecursively();
    ASSERT_TRUE (documents.createDirectory().wasOk());
    ASSERT_TRUE (vendorFolder.replaceWithText ("a file where the folder should be"));

    EXPECT_EQ (PresetDirectorySettings::getDefaultDirectory(), documents);
    vendorFolder.deleteFile();
}

TEST_F (SettingsStore, TextsThatAreNotValidUnicodeAreStoredAndTheNextStartReadsEverySetting)
{
    // A folder named with the bytes of a lone surrogate half, as a file system may hold it,
    // and a device identifier made the same way.
    const auto broken = [] (const char* bytes) { return juce::String (juce::CharPointer_UTF8 (bytes)); };
    const auto parent = juce::File::createTempFile ("folders");
    const auto folder = parent.getChildFile (broken ("Lieder \xed\xa0\x80"));
    ASSERT_TRUE (folder.createDirectory().wasOk());
    ASSERT_TRUE (folder.isDirectory());

    WindowBoundsSettings().setWindowBounds ({ 10, 20, 800, 600 });
    ControlConnectionSettings().setControlConnectionMode (ControlConnectionMode::usb);
    MidiDeviceSettings devices;
    devices.setMidiInputDeviceIdentifier ("in-1");
    devices.setMidiOutputDeviceIdentifier (broken ("hw:\xed\xb0\x80 out"));
    PresetDirectorySettings().setPresetSaveDirectory (folder);
    ASSERT_TRUE (store->containsKey ("presetSaveDirectory"));

    const auto bytes = corvanta::test::readSettingsFileBytes();
    EXPECT_TRUE (corvanta::core::XmlTextScreen::accepts (bytes.getData(), bytes.getSize()));

    // The next start reads the file as the store's constructor does.
    SettingsStoreFile nextStart (ManagedPropertiesFile::getSettingsFile());
    juce::StringPairArray values;
    nextStart.load (values);
    EXPECT_FALSE (SettingsStoreFile::getUnreadableCopyFile (ManagedPropertiesFile::getSettingsFile(), 1).exists());

    EXPECT_EQ (values["windowX"], "10");
    EXPECT_EQ (values["windowHeight"], "600");
    EXPECT_EQ (values["controlConnectionMode"], "2");
    EXPECT_EQ (values["midiInputDeviceIdentifier"], "in-1");
    EXPECT_EQ (values["midiOutputDeviceIdentifier"], broken ("hw:\xef\xbf\xbd out"));
    EXPECT_EQ (values["presetSaveDirectory"], parent.getChildFile (broken ("Lieder \xef\xbf\xbd")).getFullPathName());

    parent.deleteRecursively();
}

TEST (SettingsStoreInstance, ConcurrentFirstUsesCreateOneStore)
{
    std::vector<std::thread> threads;
    std::vector<ManagedPropertiesFile*> seen (8, nullptr);

    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back ([&seen, i] { seen[i] = ManagedPropertiesFile::getInstance(); });

    for (auto& thread : threads)
        thread.join();

    for (auto* instance : seen)
        EXPECT_EQ (instance, seen.front());

    EXPECT_NE (seen.front(), nullptr);
}

#pragma once

#include "ControlDefinition.h"
#include "FeedbackAppearanceSettings.h"
#include "PresetDirectorySettings.h"
#include "WebControlSettings.h"
#include "WebInterfaceSettings.h"

#include <functional>
#include <memory>
#include <vector>

namespace corvanta::settings
{
/** The page settings read from a settings file before any of them is applied. */
struct WebInterfaceImport
{
    bool slowFaders = false;
    bool momentum = true;
    bool editMode = false;
    WebLayoutMode layoutMode = WebLayoutMode::fill;
    juce::StringArray panelAssignments;
};

/** Saves and loads ".corvanta" settings files (control mappings, feedback appearance and page
    settings) through asynchronous file dialogs, showing failures in a warning box.

    The dialogs' completion callbacks may arrive after the coordinator is gone, so what they need
    lives in a shared State that they reach only through weak references.
*/
class SettingsFileCoordinator
{
public:
    /** Asks the user for a file; the completion gets an empty File when the dialog was cancelled. */
    class FileDialog
    {
    public:
        using Completion = std::function<void (const juce::File& chosen)>;

        virtual ~FileDialog() = default;
        virtual void chooseFileToLoad (const juce::String& title, const juce::File& initialFolder,
                                       const juce::String& filePattern, Completion completion) = 0;
        virtual void chooseFileToSave (const juce::String& title, const juce::File& initialFile,
                                       const juce::String& filePattern, Completion completion) = 0;
    };

    /** Tells the user about a failure, or asks a yes-or-no question, without blocking. */
    class MessageBoxes
    {
    public:
        virtual ~MessageBoxes() = default;
        virtual void showWarning (const juce::String& title, const juce::String& message) = 0;
        virtual void askToReplace (const juce::String& title, const juce::String& message,
                                   std::function<void (bool replace)> onAnswer) = 0;
    };

    struct State
    {
        WebControlSettings* controls = nullptr;
        FeedbackAppearanceSettings* appearance = nullptr;
        WebInterfaceSettings* webInterface = nullptr;
        PresetDirectorySettings* directories = nullptr;
        std::function<void()> onSettingsLoaded;
        std::unique_ptr<MessageBoxes> messageBoxes;
    };

    /** Uses the system's file dialogs and message boxes. The facades must outlive the coordinator. */
    SettingsFileCoordinator (WebControlSettings& controls,
                             FeedbackAppearanceSettings& appearance,
                             WebInterfaceSettings& webInterface,
                             PresetDirectorySettings& directories,
                             std::function<void()> onSettingsLoaded);

    /** Uses the given dialogs and message boxes instead of the system's. */
    SettingsFileCoordinator (WebControlSettings& controls,
                             FeedbackAppearanceSettings& appearance,
                             WebInterfaceSettings& webInterface,
                             PresetDirectorySettings& directories,
                             std::function<void()> onSettingsLoaded,
                             std::unique_ptr<FileDialog> fileDialog,
                             std::unique_ptr<MessageBoxes> messageBoxes);

    /** Closes the latest dialog's chooser; a result that still arrives is ignored. */
    ~SettingsFileCoordinator();

    /** Opens the load dialog in the folder last loaded from and returns at once. */
    void load();

    /** Opens the save dialog on "Corvanta Settings.corvanta" in the folder last saved to and returns at once. */
    void save();

    juce::File getDefaultExportFile() const;

    /** A warning box titled "Settings" with the message and an OK button. */
    void showError (const juce::String& message);

    /** The file itself when its extension is ".corvanta" in any letter case; otherwise the same
        name with its extension replaced by (or, without one, followed by) ".corvanta". */
    static juce::File withSettingsFileExtension (const juce::File& file);

    /** Writes the current settings to the file, after giving it the settings-file extension.
        A text that is not valid Unicode is written with U+FFFD for each code point that makes
        it so. Returns false with "Could not save the settings file: " and the reason (such as
        "the disk is full.") when it cannot be written in full, leaving no partly written file,
        and with a sentence of its own, writing nothing, when importFromFile would not read it.
    */
    static bool exportToFile (const juce::File& target,
                              const WebControlSettings& controls,
                              const FeedbackAppearanceSettings& appearance,
                              const WebInterfaceSettings& webInterface,
                              juce::String& error);

    /** Exported files hold about 20 KB; the export of the largest store the program writes
        (see SettingsStoreFile::maximumSize) takes 816,709 bytes. A larger file is refused
        before it is read: a megabyte is beyond any the program writes, yet quick to read.
    */
    static constexpr juce::int64 maximumImportSize = 1024 * 1024;

    /** Checks the whole file first and only then applies it, so on false nothing has changed and
        the error holds the reason. The settings are written under the store's lock, so no reader
        on another thread sees them half imported. A file larger than maximumImportSize is
        refused with "This file is too large to be a Corvanta settings file."; text in UTF-16
        with its byte-order mark is read as the same text in UTF-8. A control name longer than
        WebControlSettings::maximumNameLength is cut to that length.
    */
    static bool importFromFile (const juce::File& source,
                                WebControlSettings& controls,
                                FeedbackAppearanceSettings& appearance,
                                WebInterfaceSettings& webInterface,
                                juce::String& error);

private:
    static void writeAppearance (juce::XmlElement& root, const FeedbackAppearanceSettings& appearance);
    static void writeWebControls (juce::XmlElement& root, const WebControlSettings& controls);
    static void writeWebInterface (juce::XmlElement& root, const WebInterfaceSettings& webInterface);

    static bool readWebControls (const juce::XmlElement& root, std::vector<ControlDefinition>& definitions, juce::String& error);
    static bool readWebInterface (const juce::XmlElement& root, WebInterfaceImport& webInterface, juce::String& error);

    static void handleLoadResult (const std::weak_ptr<State>& weakState, const juce::File& chosen);
    static void handleSaveResult (const std::weak_ptr<State>& weakState, const juce::File& chosen);
    static void writeChosenFile (State& state, const juce::File& target);

    std::shared_ptr<State> state;
    std::unique_ptr<FileDialog> fileDialog;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsFileCoordinator)
};
} // namespace corvanta::settings

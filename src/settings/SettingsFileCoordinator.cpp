/*
 * Exports the current settings to a chosen file and imports them back, through a file dialog and
 * message boxes that can be swapped for others. The settings objects, the load callback and the
 * message boxes sit in a shared State. Each dialog completion holds only a weak pointer to that
 * State, so a completion arriving after the coordinator is gone does nothing. Export reads every
 * value under the store's lock into one XML tree and writes the file only after checking it would
 * load again. Import checks the whole file before writing anything, then writes it as one change,
 * which the store can still refuse and undo.
 */
#include "SettingsFileCoordinator.h"

#include "FactoryDefaults.h"
#include "SettingsXmlReader.h"
#include "core/CheckedXmlWriter.h"
#include "core/XmlTextScreen.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace corvanta::settings
{
namespace
{
const juce::String dialogTitleForLoad ("Load Corvanta settings");
const juce::String dialogTitleForSave ("Save Corvanta settings");
const juce::String filePattern ("*.corvanta");
const juce::String messageTitle ("Settings");

// Shows the platform's file chooser and hands the result to the completion. When the user cancels,
// the result is an empty file, which both handlers treat as nothing chosen.
class SystemFileDialog final : public SettingsFileCoordinator::FileDialog
{
public:
    void chooseFileToLoad (const juce::String& title, const juce::File& initialFolder,
                           const juce::String& pattern, Completion completion) override
    {
        launch (title, initialFolder, pattern,
                juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                std::move (completion));
    }

    void chooseFileToSave (const juce::String& title, const juce::File& initialFile,
                           const juce::String& pattern, Completion completion) override
    {
        // No overwrite warning: a file chosen in the dialog is meant to be replaced.
        launch (title, initialFile, pattern,
                juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                std::move (completion));
    }

private:
    void launch (const juce::String& title, const juce::File& initial, const juce::String& pattern,
                 int flags, Completion completion)
    {
        // The previous chooser goes before the next one opens, so two dialogs never compete.
        fileChooser.reset();
        // The last argument asks for the native dialog. The chooser is kept as a member because an
        // asynchronous launch needs it to outlive this call.
        fileChooser = std::make_unique<juce::FileChooser> (title, initial, pattern, true);
        fileChooser->launchAsync (flags, [completion = std::move (completion)] (const juce::FileChooser& chooser)
        {
            completion (chooser.getResult());
        });
    }

    std::unique_ptr<juce::FileChooser> fileChooser;
};

class SystemMessageBoxes final : public SettingsFileCoordinator::MessageBoxes
{
public:
    void showWarning (const juce::String& title, const juce::String& message) override
    {
        // Asynchronous and without a callback: the caller carries on while the warning shows.
        juce::NativeMessageBox::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message, nullptr, nullptr);
    }

    void askToReplace (const juce::String& title, const juce::String& message,
                       std::function<void (bool)> onAnswer) override
    {
        juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, title, message, "Replace", "Cancel", nullptr,
                                            juce::ModalCallbackFunction::create ([onAnswer] (int button) { onAnswer (button == 1); }));
    }
};

// Sets the message and returns false, so a check can end its function with return fail (...).
bool fail (juce::String& error, const juce::String& message)
{
    error = message;
    return false;
}
} // namespace

//==============================================================================
SettingsFileCoordinator::SettingsFileCoordinator (WebControlSettings& controls,
                                                  FeedbackAppearanceSettings& appearance,
                                                  WebInterfaceSettings& webInterface,
                                                  PresetDirectorySettings& directories,
                                                  std::function<void()> onSettingsLoaded)
    : SettingsFileCoordinator (controls, appearance, webInterface, directories, std::move (onSettingsLoaded),
                               std::make_unique<SystemFileDialog>(), std::make_unique<SystemMessageBoxes>())
{
}

SettingsFileCoordinator::SettingsFileCoordinator (WebControlSettings& controls,
                                                  FeedbackAppearanceSettings& appearance,
                                                  WebInterfaceSettings& webInterface,
                                                  PresetDirectorySettings& directories,
                                                  std::function<void()> onSettingsLoaded,
                                                  std::unique_ptr<FileDialog> fileDialogToUse,
                                                  std::unique_ptr<MessageBoxes> messageBoxes)
    : state (std::make_shared<State>()),
      fileDialog (std::move (fileDialogToUse))
{
    state->controls = &controls;
    state->appearance = &appearance;
    state->webInterface = &webInterface;
    state->directories = &directories;
    state->onSettingsLoaded = std::move (onSettingsLoaded);
    state->messageBoxes = std::move (messageBoxes);
}

SettingsFileCoordinator::~SettingsFileCoordinator()
{
    // The dialog, with any chooser it still holds, is released before the state. Any completion
    // that still arrives finds no state through its weak pointer and returns.
    fileDialog.reset();
    state.reset();
}

void SettingsFileCoordinator::load()
{
    // Resolved at each call, so a folder deleted since the last load gives the default folder
    // instead.
    const auto folder = state->directories->getPresetLoadDirectory();
    std::weak_ptr<State> weakState = state;

    // The completion is a static function given only the weak pointer, so it never touches a
    // coordinator that may no longer exist.
    fileDialog->chooseFileToLoad (dialogTitleForLoad, folder, filePattern,
                                  [weakState] (const juce::File& chosen) { handleLoadResult (weakState, chosen); });
}

void SettingsFileCoordinator::save()
{
    const auto initialFile = getDefaultExportFile();
    std::weak_ptr<State> weakState = state;

    fileDialog->chooseFileToSave (dialogTitleForSave, initialFile, filePattern,
                                  [weakState] (const juce::File& chosen) { handleSaveResult (weakState, chosen); });
}

juce::File SettingsFileCoordinator::getDefaultExportFile() const
{
    return state->directories->getPresetSaveDirectory().getChildFile ("Corvanta Settings.corvanta");
}

void SettingsFileCoordinator::showError (const juce::String& message)
{
    state->messageBoxes->showWarning (messageTitle, message);
}

void SettingsFileCoordinator::handleLoadResult (const std::weak_ptr<State>& weakState, const juce::File& chosen)
{
    const auto strongState = weakState.lock();

    // An empty path is how a cancelled dialog arrives here. A coordinator destroyed in the
    // meantime also ends the call.
    if (strongState == nullptr || chosen.getFullPathName().isEmpty())
        return;

    juce::String error;

    if (! importFromFile (chosen, *strongState->controls, *strongState->appearance, *strongState->webInterface, error))
    {
        strongState->messageBoxes->showWarning (messageTitle, error);
        return;
    }

    // The folder is remembered only after a successful import, so a rejected file does not move
    // the next dialog's starting point.
    strongState->directories->setPresetLoadDirectory (chosen.getParentDirectory());

    // Called last, after every setting and the folder are stored, so whatever it reads is already
    // the imported state.
    if (strongState->onSettingsLoaded != nullptr)
        strongState->onSettingsLoaded();
}

void SettingsFileCoordinator::handleSaveResult (const std::weak_ptr<State>& weakState, const juce::File& chosen)
{
    const auto strongState = weakState.lock();

    if (strongState == nullptr || chosen.getFullPathName().isEmpty())
        return;

    // Example: "backup.txt" and "backup" both become "backup" with the settings extension. A name
    // that already has that extension is used as chosen.
    const auto target = withSettingsFileExtension (chosen);

    // The dialog may have asked about the name the user typed, but not about the one the
    // extension rule made of it, so an unrelated file must not be replaced silently.
    if (target != chosen && target.existsAsFile())
    {
        const auto message = "A file named \"" + target.getFileName() + "\" already exists in this folder. Do you want to replace it?";

        // The answer arrives later, so the callback locks the weak pointer again rather than
        // keeping strongState alive, and writes only on Replace.
        strongState->messageBoxes->askToReplace (messageTitle, message, [weakState, target] (bool replace)
        {
            if (const auto answeredState = weakState.lock(); answeredState != nullptr && replace)
                writeChosenFile (*answeredState, target);
        });
        // Nothing is written until the answer comes; Cancel writes nothing at all.
        return;
    }

    writeChosenFile (*strongState, target);
}

void SettingsFileCoordinator::writeChosenFile (State& currentState, const juce::File& target)
{
    juce::String error;

    if (! exportToFile (target, *currentState.controls, *currentState.appearance, *currentState.webInterface, error))
    {
        currentState.messageBoxes->showWarning (messageTitle, error);
        return;
    }

    // As with loading, the save folder moves only after the file has been written.
    currentState.directories->setPresetSaveDirectory (target.getParentDirectory());
}

//==============================================================================
juce::File SettingsFileCoordinator::withSettingsFileExtension (const juce::File& file)
{
    return file.hasFileExtension (".corvanta") ? file : file.withFileExtension (".corvanta");
}

bool SettingsFileCoordinator::exportToFile (const juce::File& target,
                                            const WebControlSettings& controls,
                                            const FeedbackAppearanceSettings& appearance,
                                            const WebInterfaceSettings& webInterface,
                                            juce::String& error)
{
    juce::XmlElement root ("CORVANTA_SETTINGS");
    // Version 2 adds the WEB_INTERFACE section. importFromFile accepts versions 1 and 2, and reads
    // that section only for version 2.
    root.setAttribute ("version", 2);

    {
        // One consistent picture, even while a page changes a setting on another thread.
        const juce::ScopedLock sl (ManagedPropertiesFile::getInstance()->getLock());
        writeAppearance (root, appearance);
        writeWebControls (root, controls);
        writeWebInterface (root, webInterface);
    }

    // Checked as Load Settings will read it before anything is touched: a backup that does not
    // load is worse than none, because the user trusts it. Written through a temporary file, so
    // a failed write leaves an existing file as it was.
    juce::MemoryOutputStream content;

    // The size limit is the same one importFromFile applies, so a file saved here is never refused
    // for size when loaded back.
    if (! core::CheckedXmlWriter::write (root, {}, content) || (juce::int64) content.getDataSize() > maximumImportSize)
        return fail (error, "These settings could not be written in a form that loads again, so no file was saved.");

    // The extension is applied here too, so a direct call with a bare name writes the same file
    // the dialog path would.
    if (const auto written = core::CheckedXmlWriter::replaceFile (withSettingsFileExtension (target), content); written.failed())
        return fail (error, "Could not save the settings file: " + written.getErrorMessage() + ".");

    return true;
}

void SettingsFileCoordinator::writeAppearance (juce::XmlElement& root, const FeedbackAppearanceSettings& appearance)
{
    auto* element = root.createNewChildElement ("APPEARANCE");
    // Some attribute names differ from the store's keys, such as paletteVelocity and
    // globalIntensity. importFromFile reads these same names, so renaming one means changing both
    // sides.
    element->setAttribute ("paletteVelocity", appearance.getFeedbackPaletteVelocity());
    element->setAttribute ("globalIntensity", appearance.getOverallFeedbackIntensity());
    element->setAttribute ("hapticIntensity", appearance.getHapticIntensity());
    // Booleans are written as 1 and 0, and the background as its text, which parseBackgroundMode
    // reads back on import.
    element->setAttribute ("hapticFeedbackEnabled", appearance.getHapticFeedbackEnabled() ? 1 : 0);
    element->setAttribute ("visualFeedbackIntensity", appearance.getVisualFeedbackIntensity());
    element->setAttribute ("visualFeedbackEnabled", appearance.getVisualFeedbackEnabled() ? 1 : 0);
    element->setAttribute ("visualFeedbackLengthMs", appearance.getVisualFeedbackLengthMs());
    element->setAttribute ("visualFeedbackButtons", appearance.getVisualFeedbackButtons() ? 1 : 0);
    element->setAttribute ("visualFeedbackKnobs", appearance.getVisualFeedbackKnobs() ? 1 : 0);
    element->setAttribute ("visualFeedbackFaders", appearance.getVisualFeedbackFaders() ? 1 : 0);
    element->setAttribute ("visualFeedbackBar", appearance.getVisualFeedbackBar() ? 1 : 0);
    element->setAttribute ("backgroundMode", backgroundModeToString (appearance.getBackgroundMode()));
}

void SettingsFileCoordinator::writeWebControls (juce::XmlElement& root, const WebControlSettings& controls)
{
    auto* element = root.createNewChildElement ("WEB_CONTROLS");

    for (const auto& definition : controls.getControls())
    {
        auto* control = element->createNewChildElement ("CONTROL");
        control->setAttribute ("identifier", definition.identifier);
        control->setAttribute ("name", definition.name);
        control->setAttribute ("type", controlTypeToString (definition.type));
        control->setAttribute ("number", definition.number);
        control->setAttribute ("channel", definition.channel);
        control->setAttribute ("primaryColourVelocity", definition.primaryColourVelocity);
        control->setAttribute ("decreaseColourVelocity", definition.decreaseColourVelocity);
        control->setAttribute ("increaseColourVelocity", definition.increaseColourVelocity);
        control->setAttribute ("feedbackIntensity", definition.feedbackIntensity);
        control->setAttribute ("speed", definition.speed);
        control->setAttribute ("pressNoteNumber", definition.pressNoteNumber);

        // reverseDirection is written only for identifiers that supportsReverseDirection accepts;
        // for every other control the attribute is absent from the file.
        if (supportsReverseDirection (definition.identifier))
            control->setAttribute ("reverseDirection", definition.reverseDirection ? 1 : 0);
    }
}

void SettingsFileCoordinator::writeWebInterface (juce::XmlElement& root, const WebInterfaceSettings& webInterface)
{
    auto* element = root.createNewChildElement ("WEB_INTERFACE");
    element->setAttribute ("slowFaders", webInterface.getSlowFaders() ? 1 : 0);
    element->setAttribute ("momentum", webInterface.getMomentum() ? 1 : 0);
    element->setAttribute ("editMode", webInterface.getEditMode() ? 1 : 0);
    element->setAttribute ("layout", webLayoutModeToString (webInterface.getLayoutMode()));

    // One TOMBER_PANEL child per assignment, in list order and including repeats; readWebInterface
    // reads them back in document order.
    for (const auto& browser : webInterface.getPanelAssignments())
        element->createNewChildElement ("TOMBER_PANEL")->setAttribute ("browser", browser);
}

//==============================================================================
bool SettingsFileCoordinator::importFromFile (const juce::File& source,
                                              WebControlSettings& controls,
                                              FeedbackAppearanceSettings& appearance,
                                              WebInterfaceSettings& webInterface,
                                              juce::String& error)
{
    // Refused before it is read: a file of any size costs nothing, and none beyond this is ours.
    if (source.getSize() > maximumImportSize)
        return fail (error, "This file is too large to be a Corvanta settings file.");

    const auto document = core::XmlTextScreen::parse (source);

    // The tag test ignores case, so a root element written in lower case is accepted too.
    if (document == nullptr || ! document->getTagName().equalsIgnoreCase ("CORVANTA_SETTINGS"))
        return fail (error, "This is not a Corvanta settings file.");

    // With a fallback of 0, a file without a version is refused just as one of version 3 would be.
    const auto version = SettingsXmlReader::readInt (*document, "version", 0);

    if (version != 1 && version != 2)
        return fail (error, "This settings file uses an unsupported version.");

    // APPEARANCE is required in every version. WEB_CONTROLS is required by readWebControls, but
    // WEB_INTERFACE is not required by either.
    const auto* appearanceElement = SettingsXmlReader::findChild (*document, "APPEARANCE");

    if (appearanceElement == nullptr)
        return fail (error, "This settings file is incomplete.");

    std::vector<ControlDefinition> definitions;

    // Controls are read into a local list first, so a file that fails any later check has changed
    // nothing.
    if (! readWebControls (*document, definitions, error))
        return false;

    WebInterfaceImport interfaceSettings;

    // A version 1 file never reaches readWebInterface, so the current interface settings stay as
    // they are.
    if (version == 2 && ! readWebInterface (*document, interfaceSettings, error))
        return false;

    // A file without backgroundMode leaves the current background unchanged. One with an unknown
    // text refuses the whole file, still before any write.
    const auto hasBackground = appearanceElement->hasAttribute ("backgroundMode");
    auto background = BackgroundMode::standard;

    if (hasBackground && ! parseBackgroundMode (appearanceElement->getStringAttribute ("backgroundMode"), background))
        return fail (error, "This settings file has an invalid background mode.");

    // Every check has passed. The writes go under the store's lock, so a page reading on a
    // connection thread sees either the old settings or the imported ones, never a mixture;
    // and they reach the file in one write, so neither does a reader of the file.
    ManagedPropertiesFile::ChangesTogether together (*ManagedPropertiesFile::getInstance());
    // Every setter below clamps, so out-of-range values in the file are stored at their limits:
    // globalIntensity 250 becomes 100, and visualFeedbackLengthMs 5 becomes 10. Their saves wait
    // for together.end().
    const auto& element = *appearanceElement;

    // An attribute missing from the file takes the fallback given beside it, rather than keeping
    // the current value.
    appearance.setFeedbackPaletteVelocity (SettingsXmlReader::readInt (element, "paletteVelocity", 127));
    appearance.setOverallFeedbackIntensity (SettingsXmlReader::readInt (element, "globalIntensity", 100));
    appearance.setHapticIntensity (SettingsXmlReader::readInt (element, "hapticIntensity", FactoryDefaults::getHapticIntensity()));
    appearance.setHapticFeedbackEnabled (SettingsXmlReader::readBool (element, "hapticFeedbackEnabled", FactoryDefaults::getHapticFeedbackEnabled()));
    appearance.setVisualFeedbackIntensity (SettingsXmlReader::readInt (element, "visualFeedbackIntensity", FactoryDefaults::getVisualFeedbackIntensity()));
    appearance.setVisualFeedbackEnabled (SettingsXmlReader::readBool (element, "visualFeedbackEnabled", FactoryDefaults::getVisualFeedbackEnabled()));
    appearance.setVisualFeedbackLengthMs (SettingsXmlReader::readInt (element, "visualFeedbackLengthMs", FactoryDefaults::getVisualFeedbackLengthMs()));
    appearance.setVisualFeedbackButtons (SettingsXmlReader::readBool (element, "visualFeedbackButtons", FactoryDefaults::getVisualFeedbackButtons()));
    appearance.setVisualFeedbackKnobs (SettingsXmlReader::readBool (element, "visualFeedbackKnobs", FactoryDefaults::getVisualFeedbackKnobs()));
    appearance.setVisualFeedbackFaders (SettingsXmlReader::readBool (element, "visualFeedbackFaders", FactoryDefaults::getVisualFeedbackFaders()));
    appearance.setVisualFeedbackBar (SettingsXmlReader::readBool (element, "visualFeedbackBar", FactoryDefaults::getVisualFeedbackBar()));

    if (hasBackground)
        appearance.setBackgroundMode (background);

    // replaceControls receives the whole checked list at once, inside the same hold as the
    // appearance writes.
    controls.replaceControls (definitions);

    if (version == 2)
    {
        webInterface.setSlowFaders (interfaceSettings.slowFaders);
        webInterface.setMomentum (interfaceSettings.momentum);
        webInterface.setEditMode (interfaceSettings.editMode);
        webInterface.setLayoutMode (interfaceSettings.layoutMode);
        webInterface.setPanelAssignments (interfaceSettings.panelAssignments);
    }

    // The store undoes the whole import when it refuses it, so this too leaves nothing changed.
    // An import the store holds but cannot write yet is in force: the window tells of it.
    if (together.end() == ManagedPropertiesFile::SaveResult::refused)
        return fail (error, "The settings in this file are too large to be stored.");

    return true;
}

bool SettingsFileCoordinator::readWebControls (const juce::XmlElement& root, std::vector<ControlDefinition>& definitions, juce::String& error)
{
    const auto* webControls = SettingsXmlReader::findChild (root, "WEB_CONTROLS");

    if (webControls == nullptr)
        return fail (error, "This file does not contain control settings.");

    // Cleared first, so a list passed in with entries ends up holding only this file's controls.
    definitions.clear();

    for (auto* element : webControls->getChildIterator())
    {
        // Child elements with other tags are skipped without error, so a file with extra elements
        // still loads.
        if (! element->getTagName().equalsIgnoreCase ("CONTROL"))
            continue;

        // readControl gives no value for a CONTROL it cannot read. Such an entry is skipped, not
        // the whole file refused.
        auto definition = SettingsXmlReader::readControl (*element);

        // An identifier the store cannot keep is passed over just like an empty one.
        if (! definition || ! WebControlSettings::isUsableIdentifier (definition->identifier))
            continue;

        // A name longer than the page's field takes is cut to that length rather than the whole
        // file refused: files exported while other clients could store longer names must still
        // bring back every mapping, and the name is only what the control shows.
        definition->name = definition->name.trim().substring (0, WebControlSettings::maximumNameLength).trimEnd();
        // Example of the name rule above: surrounding spaces go first, then the name is cut to
        // maximumNameLength characters, then any spaces the cut leaves at the end.
        definitions.push_back (*definition);
    }

    // Also reached when every CONTROL was skipped, so a file holding only unreadable controls
    // cannot empty the page.
    if (definitions.empty())
        return fail (error, "This file contains no usable controls.");

    // Only the identifiers that countCustomIdentifiers counts are held against
    // maximumCustomControls.
    if (WebControlSettings::countCustomIdentifiers (definitions) > WebControlSettings::maximumCustomControls)
        return fail (error, "This settings file contains too many controls.");

    return true;
}

bool SettingsFileCoordinator::readWebInterface (const juce::XmlElement& root, WebInterfaceImport& webInterface, juce::String& error)
{
    // Reset first, so no value left over in the argument can reach the import.
    webInterface = {};
    const auto* element = SettingsXmlReader::findChild (root, "WEB_INTERFACE");

    // A version 2 file without this section still succeeds. importFromFile then applies the
    // defaults of a fresh WebInterfaceImport, with no panels.
    if (element == nullptr)
        return true;

    // A missing layout attribute is read as "fill". Any text that parseWebLayoutMode rejects
    // refuses the whole file.
    if (! parseWebLayoutMode (element->getStringAttribute ("layout", "fill"), webInterface.layoutMode))
        return fail (error, "This settings file has an invalid interface layout.");

    webInterface.slowFaders = SettingsXmlReader::readBool (*element, "slowFaders", false);
    // Momentum is the only one of the three that defaults to on when its attribute is absent.
    webInterface.momentum = SettingsXmlReader::readBool (*element, "momentum", true);
    webInterface.editMode = SettingsXmlReader::readBool (*element, "editMode", false);

    for (auto* panel : element->getChildIterator())
    {
        if (! panel->getTagName().equalsIgnoreCase ("TOMBER_PANEL"))
            continue;

        // Trimmed, then skipped if nothing is left. Repeated names are all kept, in order.
        const auto browser = panel->getStringAttribute ("browser").trim();

        if (browser.isNotEmpty())
            webInterface.panelAssignments.add (browser);
    }

    return true;
}
} // namespace corvanta::settings

import { ControlAppearance } from './control-appearance.js';
import { ControlConfigurationClient } from './control-configuration-client.js';
import { ControlEditorDialog } from './control-editor-dialog.js';
import { ControlInteractionBinder } from './control-interaction-binder.js';
import { sendsNotes } from './control-kinds.js';
import { applyLabelLines, showArrangerName, showConfiguredName } from './control-labels.js';

/**
 * Owns the page's controls: gives each its identifier and default configuration, loads the
 * program's saved configurations, draws labels, fixed colours and feedback on them, and runs the
 * editor in which the user changes one control's configuration.
 */
export class ControlButtonEditor {
    static get controlSelector() {
        return '.user-button, .control-button, .knob, .fader, .tempo-bar';
    }

    constructor(callbacks = {}, options = {}) {
        this.callbacks = callbacks;
        this.onError = typeof options.onError === 'function' ? options.onError : () => {};
        this.onConfirm = typeof options.onConfirm === 'function' ? options.onConfirm : null;
        this.configurationClient = options.configurationClient || new ControlConfigurationClient();
        this.controls = [];
        this.controlsById = new Map();
        this.binder = null;
        this.configurationsLoaded = false;
        this.dialog = null;
        this.activeControl = null;
        this.editedControl = null;
    }

    static controlKind(control) {
        return ControlInteractionBinder.controlKind(control);
    }

    /**
     * Identifiers in document order: an element's own identifier is kept; the others are
     * numbered separately for note controls and control-change controls.
     */
    static numberControls(descriptors) {
        let noteCount = 0;
        let controlChangeCount = 0;

        return descriptors.map((descriptor) => {
            if (typeof descriptor.id === 'string' && descriptor.id !== '')
                return descriptor.id;

            if (sendsNotes(descriptor.kind))
                return 'control-' + (++noteCount);

            return 'cc-control-' + (++controlChangeCount);
        });
    }

    static defaultNameFor(control, kind, position) {
        const declared = control.getAttribute('data-default-name');

        if (declared !== null && declared !== '')
            return declared;
        if (kind === 'tempo-bar')
            return 'Tempo';

        const text = (control.textContent || '').trim();

        if (text !== '')
            return text;

        return (kind === 'knob' ? 'Knob ' : 'Control ') + position;
    }

    static defaultPressNote(control) {
        const declared = control.getAttribute('data-default-press-note');
        const number = declared === null || declared.trim() === '' ? NaN : Number(declared);
        return Number.isFinite(number) ? number : 115;
    }

    static defaultConfiguration(id, name, kind, defaultPressNote) {
        const isControlChange = !sendsNotes(kind);

        return {
            id,
            name,
            messageType: isControlChange ? 'cc' : 'note',
            messageNumber: isControlChange ? 1 : 60,
            midiChannel: 1,
            primaryColourVelocity: 0,
            decreaseColourVelocity: 127,
            increaseColourVelocity: 1,
            feedbackIntensity: 100,
            speed: 100,
            pressNoteNumber: defaultPressNote,
            reverseDirection: kind === 'tempo-bar',
        };
    }

    /**
     * Merges a configuration from the program over the defaults, field by field. A field of the
     * wrong type keeps its default, and the message type always follows the control's kind.
     */
    static mergeConfiguration(defaults, configuration, kind) {
        const merged = Object.assign({}, defaults);
        const source = configuration !== null && typeof configuration === 'object' ? configuration : {};

        for (const field of Object.keys(defaults)) {
            const value = source[field];

            if (value === undefined || value === null)
                continue;
            if (typeof defaults[field] === 'number' && !(typeof value === 'number' && Number.isFinite(value)))
                continue;
            if (typeof defaults[field] !== 'number' && typeof value !== typeof defaults[field])
                continue;

            merged[field] = value;
        }

        merged.id = defaults.id;
        merged.messageType = sendsNotes(kind) ? 'note' : 'cc';
        return merged;
    }

    /** Shows a name from the arranger on a button in place of its configured name; an empty or missing name brings that back. */
    applyDisplayName(identifier, name) {
        const control = this.controlsById.get(identifier);

        if (control && sendsNotes(control.controlKind))
            showArrangerName(control, name);
    }

    initialise(root = document) {
        const elements = Array.from(root.querySelectorAll(ControlButtonEditor.controlSelector));
        const kinds = elements.map((control) => ControlButtonEditor.controlKind(control));
        const identifiers = ControlButtonEditor.numberControls(elements.map((control, index) => ({
            id: control.getAttribute('data-control-id'),
            kind: kinds[index],
        })));

        this.binder = new ControlInteractionBinder(Object.assign({}, this.callbacks, {
            onEditRequested: (control) => this.open(control),
        }));
        this.dialog = ControlEditorDialog.find(root);

        if (this.dialog !== null)
            this.dialog.wire({ onSave: () => this.save(), onReset: () => this.reset(), onCancel: () => this.dialog.close() });

        elements.forEach((control, index) => {
            const kind = kinds[index];
            const id = identifiers[index];

            if (this.controlsById.has(id))
                return;

            const name = ControlButtonEditor.defaultNameFor(control, kind, index + 1);
            control.setAttribute('data-control-id', id);
            control.setAttribute('data-message-type', sendsNotes(kind) ? 'note' : 'cc');
            control.setAttribute('data-default-name', name);
            control.controlKind = kind;
            control.defaultConfiguration = ControlButtonEditor.defaultConfiguration(id, name, kind, ControlButtonEditor.defaultPressNote(control));
            control.controlConfiguration = Object.assign({}, control.defaultConfiguration);

            this.controls.push(control);
            this.controlsById.set(id, control);
            ControlAppearance.applyColours(control, control.controlConfiguration);
            this.binder.bind(control);
        });

        if (typeof window !== 'undefined')
            window.addEventListener('corvanta-global-colour-intensity-changed', () => this.refreshAppearance());

        return this.loadConfigurations();
    }

    /** Ends every press on the controls; every note that sounds gets its note-off. */
    releaseAllPresses() {
        if (this.binder !== null)
            this.binder.releaseAll();
    }

    /** Stops every fling where it is. */
    stopFlings() {
        if (this.binder !== null)
            this.binder.stopFlings();
    }

    getControl(id) {
        return this.controlsById.get(id) || null;
    }

    getControls() {
        return this.controls.slice();
    }

    async loadConfigurations() {
        try {
            const configurations = await this.configurationClient.list();

            for (const configuration of configurations) {
                if (configuration === null || typeof configuration !== 'object' || typeof configuration.id !== 'string')
                    continue;

                const control = this.controlsById.get(configuration.id);

                if (control)
                    this.applyConfiguration(control, configuration);
            }
        } catch (error) {
            this.onError('Could not load control mappings');
        } finally {
            this.configurationsLoaded = true;

            for (const control of this.controls) {
                if (control.controlKind === 'tempo-bar')
                    this.updateTempoLock(control);
            }
        }
    }

    applyConfiguration(control, configuration) {
        const kind = control.controlKind;
        control.controlConfiguration = ControlButtonEditor.mergeConfiguration(control.defaultConfiguration, configuration, kind);
        showConfiguredName(control, control.controlConfiguration.name);
        ControlAppearance.applyColours(control, control.controlConfiguration);

        if (typeof control.feedbackVelocity === 'number')
            ControlAppearance.applyFeedback(control, control.feedbackVelocity);

        if (kind === 'tempo-bar')
            this.updateTempoLock(control);

        // A reload of the mappings while the editor is open on this control reaches the editor too.
        if (this.dialog !== null && this.editedControl === control && this.dialog.isOpen())
            this.dialog.follow(control.controlConfiguration, kind);

        control.dispatchEvent(new CustomEvent('corvanta-control-configuration-applied', {
            bubbles: true,
            detail: { configuration: control.controlConfiguration },
        }));
    }

    applyFeedbackToControl(control, velocity) {
        ControlAppearance.applyFeedback(control, velocity);

        if (control.controlKind === 'tempo-bar')
            this.updateTempoLock(control);

        control.dispatchEvent(new CustomEvent('corvanta-control-feedback-applied', {
            bubbles: true,
            detail: { velocity: control.feedbackVelocity },
        }));
    }

    applyFeedback(identifier, velocity) {
        if (typeof velocity !== 'number' || !Number.isFinite(velocity))
            return;

        const control = this.controlsById.get(identifier);

        if (control)
            this.applyFeedbackToControl(control, velocity);
    }

    /** Feedback addressed by channel and note: note controls by their note, knobs and the tempo bar by their press note. */
    applyMidiFeedback(channel, note, velocity) {
        if (typeof velocity !== 'number' || !Number.isFinite(velocity))
            return;

        for (const control of this.controls) {
            const configuration = control.controlConfiguration;
            const kind = control.controlKind;

            if (configuration.midiChannel !== channel)
                continue;

            const matches = sendsNotes(kind)
                ? configuration.messageNumber === note
                : (kind === 'knob' || kind === 'tempo-bar') && configuration.pressNoteNumber === note;

            if (matches)
                this.applyFeedbackToControl(control, velocity);
        }
    }

    refreshAppearance() {
        for (const control of this.controls) {
            ControlAppearance.applyColours(control, control.controlConfiguration);

            if (typeof control.feedbackVelocity === 'number')
                this.applyFeedbackToControl(control, control.feedbackVelocity);
        }
    }

    // The editor ----------------------------------------------------------------------------------

    /** Opens the editor on the program's current configuration of the control. */
    async open(control) {
        if (this.dialog === null)
            return;

        this.activeControl = control;
        let configuration;

        try {
            configuration = await this.configurationClient.get(control.controlConfiguration.id, control.controlConfiguration.name);
        } catch (error) {
            this.onError('Could not load control mapping');
            return;
        }

        // Another control was asked for meanwhile: that one is shown.
        if (this.activeControl !== control)
            return;

        this.applyConfiguration(control, configuration);
        this.editedControl = control;
        this.dialog.fill(control.controlConfiguration, control.controlKind);
        this.dialog.show();
    }

    /** What the user is told of a failed write: the program's reason when it refused it, else the page's own text. */
    static failureText(error, pageText) {
        return error !== null && typeof error === 'object' && typeof error.programReason === 'string' ? error.programReason : pageText;
    }

    /**
     * Tells of a failed write inside the editor, which stays open with the user's entries: the
     * modal dialog covers the toast and the status label. onError hears of it too.
     */
    reportWriteFailure(control, error, pageText) {
        const text = ControlButtonEditor.failureText(error, pageText);
        this.onError(text);

        if (this.editedControl === control && this.dialog.isOpen())
            this.dialog.showFailure(text);
    }

    /**
     * Puts the program's answer to a write on the control and closes the editor. A change the
     * program holds but could not save keeps the editor open with the program's sentence, where
     * the user is looking; an editor closed meanwhile leaves the sentence to onError.
     */
    finishWrite(control, reply) {
        this.applyConfiguration(control, reply.control);

        if (typeof reply.notSaved !== 'string')
            this.dialog.close();
        else if (this.editedControl === control && this.dialog.isOpen())
            this.dialog.showFailure(reply.notSaved);
        else
            this.onError(reply.notSaved);
    }

    async save() {
        const control = this.activeControl;

        if (control === null)
            return;

        try {
            this.finishWrite(control, await this.configurationClient.saveWithRevision(this.dialog.read(control.controlConfiguration, control.controlKind)));
        } catch (error) {
            this.reportWriteFailure(control, error, 'Could not save control mapping');
        }
    }

    async reset() {
        const control = this.activeControl;

        if (control === null)
            return;

        const question = 'Reset ' + control.controlConfiguration.name + ' to factory settings?';

        if (this.onConfirm !== null && !(await this.onConfirm(question)))
            return;

        try {
            this.finishWrite(control, await this.configurationClient.resetWithRevision(control.controlConfiguration.id, control.defaultConfiguration.name));
        } catch (error) {
            this.reportWriteFailure(control, error, 'Could not reset control mapping');
        }
    }

    updateTempoLock(bar) {
        const lockButton = bar.querySelector('#tempo-lock-button');

        if (!lockButton)
            return;

        const locked = typeof bar.feedbackVelocity === 'number' && bar.feedbackVelocity > 0;

        if (this.configurationsLoaded)
            applyLabelLines(lockButton, [{ text: 'Tempo', extraGap: 0 }, { text: 'Lock', extraGap: 0 }]);

        lockButton.classList.toggle('is-locked', locked);
        lockButton.setAttribute('aria-pressed', locked ? 'true' : 'false');
    }
}

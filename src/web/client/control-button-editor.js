'use strict';

/**
 * The "Edit control" dialog: shows one control's configuration in its fields, the fields that
 * the control's kind uses, colour previews, and reads the form back. Every field is filled from
 * the control being edited, shown or not, so a hidden field carries that control's own value.
 */
class ControlEditorDialog {
    static get fieldIds() {
        return {
            dialog: 'control-editor',
            name: 'control-name',
            number: 'control-note',
            numberCaption: 'control-note-caption',
            channel: 'control-channel',
            pressNote: 'press-note',
            speed: 'knob-speed',
            primaryColour: 'primary-colour',
            primaryColourValue: 'primary-colour-value',
            decreaseColour: 'decrease-colour',
            decreaseColourValue: 'decrease-colour-value',
            increaseColour: 'increase-colour',
            increaseColourValue: 'increase-colour-value',
            intensity: 'feedback-intensity',
            intensityValue: 'feedback-intensity-value',
            reverse: 'reverse-direction',
            reset: 'control-reset',
            cancel: 'control-cancel',
            save: 'control-save',
        };
    }

    /** The fields that only some kinds show, by the class of their label. */
    static get kindFields() {
        return {
            'editor-field-press-note': ['knob', 'tempo-bar'],
            'editor-field-speed': ['knob', 'tempo-bar'],
            'editor-field-primary-colour': ['knob', 'fader'],
            'editor-field-tempo-colour': ['tempo-bar'],
            'editor-field-reverse': ['tempo-bar'],
        };
    }

    /** The dialog in root, or null when the page has none. */
    static find(root) {
        if (!root || typeof root.getElementById !== 'function' || root.getElementById('control-editor') === null)
            return null;

        const elements = {};

        for (const [key, id] of Object.entries(ControlEditorDialog.fieldIds))
            elements[key] = root.getElementById(id);

        return new ControlEditorDialog(elements);
    }

    constructor(elements) {
        this.elements = elements;
    }

    wire({ onSave, onReset, onCancel }) {
        const { elements } = this;
        elements.save.addEventListener('click', onSave);
        elements.reset.addEventListener('click', onReset);
        elements.cancel.addEventListener('click', onCancel);
        elements.name.addEventListener('keydown', (event) => ControlEditorDialog.handleNameKey(event));

        for (const slider of [elements.primaryColour, elements.decreaseColour, elements.increaseColour, elements.intensity])
            slider.addEventListener('input', () => this.updatePreviews());
    }

    /** Enter never submits or breaks the line; Shift + Enter puts the line-break marker at the cursor. */
    static handleNameKey(event) {
        if (event.key !== 'Enter')
            return;

        event.preventDefault();

        if (!event.shiftKey)
            return;

        const input = event.target;
        const marker = ' \u2193 ';

        // The field's length limit holds for the marker too, as it does for typing.
        if (input.maxLength > 0 && input.value.length - (input.selectionEnd - input.selectionStart) + marker.length > input.maxLength)
            return;

        input.setRangeText(marker, input.selectionStart, input.selectionEnd, 'end');
    }

    fill(configuration, kind) {
        const { elements } = this;
        const isControlChange = configuration.messageType === 'cc';
        elements.numberCaption.textContent = isControlChange ? 'CC number' : 'MIDI note';
        elements.name.value = String(configuration.name);
        elements.number.value = String(configuration.messageNumber);
        elements.channel.value = String(configuration.midiChannel);
        elements.pressNote.value = String(configuration.pressNoteNumber);
        elements.speed.value = String(configuration.speed || 100);
        elements.primaryColour.value = String(configuration.primaryColourVelocity);
        elements.decreaseColour.value = String(configuration.decreaseColourVelocity);
        elements.increaseColour.value = String(configuration.increaseColourVelocity);
        elements.intensity.value = String(configuration.feedbackIntensity);
        elements.reverse.checked = kind === 'tempo-bar' && configuration.reverseDirection !== false;

        for (const [fieldClass, kinds] of Object.entries(ControlEditorDialog.kindFields)) {
            for (const field of elements.dialog.querySelectorAll('.' + fieldClass))
                field.hidden = !kinds.includes(kind);
        }

        this.updatePreviews();
    }

    /** A number field's value, or the control's current one when the field is empty or not a number. */
    static numberOr(input, current) {
        const text = String(input.value).trim();
        const number = text === '' ? NaN : Number(text);
        return Number.isFinite(number) ? number : current;
    }

    /** The configuration as the form now says, over the control's current one. */
    read(current, kind) {
        const { elements } = this;
        const name = elements.name.value.trim();
        const configuration = {
            id: current.id,
            name: name === '' ? current.name : name,
            messageType: current.messageType,
            messageNumber: ControlEditorDialog.numberOr(elements.number, current.messageNumber),
            midiChannel: ControlEditorDialog.numberOr(elements.channel, current.midiChannel),
            primaryColourVelocity: ControlEditorDialog.numberOr(elements.primaryColour, current.primaryColourVelocity),
            decreaseColourVelocity: ControlEditorDialog.numberOr(elements.decreaseColour, current.decreaseColourVelocity),
            increaseColourVelocity: ControlEditorDialog.numberOr(elements.increaseColour, current.increaseColourVelocity),
            feedbackIntensity: ControlEditorDialog.numberOr(elements.intensity, current.feedbackIntensity),
            speed: ControlEditorDialog.numberOr(elements.speed, current.speed),
            pressNoteNumber: ControlEditorDialog.numberOr(elements.pressNote, current.pressNoteNumber),
        };

        if (kind === 'tempo-bar')
            configuration.reverseDirection = elements.reverse.checked;

        return configuration;
    }

    static showColour(slider, output, colour) {
        slider.style.setProperty('--editor-slider-colour', colour);
        output.style.color = colour;
    }

    /** Each colour in the colour of its velocity at the chosen intensity; the intensity in the control's colour. */
    updatePreviews() {
        const { elements } = this;
        const intensity = ControlAppearance.getEffectiveIntensity(Number(elements.intensity.value));

        for (const [slider, output] of [[elements.primaryColour, elements.primaryColourValue],
                                        [elements.decreaseColour, elements.decreaseColourValue],
                                        [elements.increaseColour, elements.increaseColourValue]]) {
            output.textContent = String(slider.value);
            ControlEditorDialog.showColour(slider, output, ControlAppearance.colourForVelocity(Number(slider.value), intensity));
        }

        elements.intensityValue.textContent = elements.intensity.value + '%';
        ControlEditorDialog.showColour(elements.intensity, elements.intensityValue,
                                       ControlAppearance.colourForVelocity(Number(elements.primaryColour.value), intensity));
    }

    isOpen() {
        return this.elements.dialog.open;
    }

    show() {
        const dialog = this.elements.dialog;

        if (!dialog.open)
            dialog.showModal();

        this.fitToScreen();
        dialog.focus({ preventScroll: true });
    }

    close() {
        if (this.elements.dialog.open)
            this.elements.dialog.close();
    }

    /** On a touch screen the dialog takes at most two thirds of the window's height, zoomed down as a whole. */
    fitToScreen() {
        const dialog = this.elements.dialog;

        if (typeof window.matchMedia !== 'function' || !window.matchMedia('(pointer: coarse)').matches)
            return;

        dialog.style.zoom = '1';
        // A dialog taller than the window scrolls inside; its whole height is what must fit.
        const height = Math.max(dialog.getBoundingClientRect().height, dialog.scrollHeight + dialog.offsetHeight - dialog.clientHeight);
        const limit = window.innerHeight * 2 / 3;

        if (height > limit)
            dialog.style.zoom = String(limit / height);
    }
}

/**
 * Owns the page's controls: gives each its identifier and default configuration, loads the
 * program's saved configurations, draws labels, fixed colours and feedback on them, and runs the
 * editor in which the user changes one control's configuration.
 */
class ControlButtonEditor {
    static get controlSelector() {
        return '.user-button, .control-button, .knob, .fader, .tempo-bar';
    }

    static get lineBreakMarker() {
        return '\u2193';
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
    }

    static controlKind(control) {
        return ControlInteractionBinder.controlKind(control);
    }

    static sendsNotes(kind) {
        return kind === 'user-button' || kind === 'control-button';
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

            if (ControlButtonEditor.sendsNotes(descriptor.kind))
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
        const isControlChange = !ControlButtonEditor.sendsNotes(kind);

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
        merged.messageType = ControlButtonEditor.sendsNotes(kind) ? 'note' : 'cc';
        return merged;
    }

    /**
     * Splits a name at its line-break markers. Each run of markers, with the white space around
     * and between them, is one break; a run of k markers adds (k - 1) / 3 of a line above the
     * line that follows it.
     */
    static splitLabel(name) {
        const text = String(name);
        const marker = ControlButtonEditor.lineBreakMarker;

        if (!text.includes(marker))
            return [{ text, extraGap: 0 }];

        const lines = [];
        const breakPattern = /\s*\u2193(?:\s*\u2193)*\s*/gu;
        let lineStart = 0;
        let arrowsBefore = 1;
        let match;

        while ((match = breakPattern.exec(text)) !== null) {
            lines.push({ text: text.slice(lineStart, match.index), extraGap: (arrowsBefore - 1) / 3 });
            arrowsBefore = match[0].split(marker).length - 1;
            lineStart = breakPattern.lastIndex;
        }

        lines.push({ text: text.slice(lineStart), extraGap: (arrowsBefore - 1) / 3 });
        return lines;
    }

    static labelLinesFor(control, name) {
        if (control.getAttribute('data-control-id') === 'reset-tap-tempo' && name === 'Tap Reset')
            return [{ text: 'Tap', extraGap: 0 }, { text: 'Reset', extraGap: 0 }];

        return ControlButtonEditor.splitLabel(name);
    }

    static labelElementOf(control, kind) {
        if (kind === 'fader')
            return control.querySelector('.fader-cap');
        if (kind === 'knob')
            return control.querySelector('strong');
        if (kind === 'tempo-bar')
            return null;
        return control;
    }

    static applyLabelLines(element, lines) {
        if (lines.length === 1) {
            element.textContent = lines[0].text;
            return;
        }

        const document = element.ownerDocument;
        const lineElements = lines.map((line) => {
            const lineElement = document.createElement('span');
            lineElement.className = 'control-label-line';
            lineElement.textContent = line.text;

            if (line.extraGap > 0)
                lineElement.style.marginTop = line.extraGap + 'em';

            return lineElement;
        });

        element.replaceChildren(...lineElements);
    }

    applyControlLabel(control, name) {
        const element = ControlButtonEditor.labelElementOf(control, control.controlKind);
        control.classList.remove('has-arranger-name');

        if (element)
            ControlButtonEditor.applyLabelLines(element, ControlButtonEditor.labelLinesFor(control, name));
    }

    /**
     * Shows a name from the arranger on a button in place of its configured name, as plain text
     * on at most three lines; an empty or missing name brings the configured name back.
     */
    applyDisplayName(identifier, name) {
        const control = this.controlsById.get(identifier);

        if (!control || !ControlButtonEditor.sendsNotes(control.controlKind))
            return;

        const shown = typeof name === 'string' ? name.replace(/\s+/gu, ' ').trim() : '';

        if (shown === '') {
            if (control.classList.contains('has-arranger-name'))
                this.applyControlLabel(control, control.controlConfiguration.name);
            return;
        }

        const label = control.ownerDocument.createElement('span');
        label.className = 'arranger-name';
        label.textContent = shown;
        control.replaceChildren(label);
        control.classList.add('has-arranger-name');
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
            control.setAttribute('data-message-type', ControlButtonEditor.sendsNotes(kind) ? 'note' : 'cc');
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
        this.applyControlLabel(control, control.controlConfiguration.name);
        ControlAppearance.applyColours(control, control.controlConfiguration);

        if (typeof control.feedbackVelocity === 'number')
            ControlAppearance.applyFeedback(control, control.feedbackVelocity);

        if (kind === 'tempo-bar')
            this.updateTempoLock(control);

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

            const matches = ControlButtonEditor.sendsNotes(kind)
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
        this.dialog.fill(control.controlConfiguration, control.controlKind);
        this.dialog.show();
    }

    async save() {
        const control = this.activeControl;

        if (control === null)
            return;

        try {
            const saved = await this.configurationClient.save(this.dialog.read(control.controlConfiguration, control.controlKind));
            this.applyConfiguration(control, saved);
            this.dialog.close();
        } catch (error) {
            this.onError('Could not save control mapping');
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
            const factory = await this.configurationClient.reset(control.controlConfiguration.id, control.defaultConfiguration.name);
            this.applyConfiguration(control, factory);
            this.dialog.close();
        } catch (error) {
            this.onError('Could not reset control mapping');
        }
    }

    updateTempoLock(bar) {
        const lockButton = bar.querySelector('#tempo-lock-button');

        if (!lockButton)
            return;

        const locked = typeof bar.feedbackVelocity === 'number' && bar.feedbackVelocity > 0;

        if (this.configurationsLoaded)
            ControlButtonEditor.applyLabelLines(lockButton, [{ text: 'Tempo', extraGap: 0 }, { text: 'Lock', extraGap: 0 }]);

        lockButton.classList.toggle('is-locked', locked);
        lockButton.setAttribute('aria-pressed', locked ? 'true' : 'false');
    }
}

globalThis.ControlEditorDialog = ControlEditorDialog;
globalThis.ControlButtonEditor = ControlButtonEditor;

if (typeof module === 'object' && module.exports)
    module.exports = ControlButtonEditor;

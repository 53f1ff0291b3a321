import { ControlAppearance } from './control-appearance.js';

/**
 * The "Edit control" dialog: shows one control's configuration in its fields, the fields that
 * the control's kind uses, colour previews, and reads the form back. Every field is filled from
 * the control being edited, shown or not, so a hidden field carries that control's own value.
 */
export class ControlEditorDialog {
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
            failure: 'control-editor-failure',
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

    /** The fields that show the control's configuration, by their key in fieldIds. */
    static get configurationFields() {
        return ['name', 'number', 'channel', 'pressNote', 'speed', 'primaryColour', 'decreaseColour', 'increaseColour', 'intensity', 'reverse'];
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
        this.filledValues = null;
        this.touchedFields = new Set();
    }

    wire({ onSave, onReset, onCancel }) {
        const { elements } = this;
        elements.save.addEventListener('click', onSave);
        elements.reset.addEventListener('click', onReset);
        elements.cancel.addEventListener('click', onCancel);
        elements.name.addEventListener('keydown', (event) => ControlEditorDialog.handleNameKey(event));

        // A composition may begin before the field's value changes; either way the field is the user's now.
        for (const key of ControlEditorDialog.configurationFields) {
            for (const type of ['input', 'compositionstart'])
                elements[key].addEventListener(type, () => this.touchedFields.add(key));
        }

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

    /** What each configuration field shows for a configuration, by its key in fieldIds. */
    static valuesFor(configuration, kind) {
        return {
            name: String(configuration.name),
            number: String(configuration.messageNumber),
            channel: String(configuration.midiChannel),
            pressNote: String(configuration.pressNoteNumber),
            speed: String(configuration.speed || 100),
            primaryColour: String(configuration.primaryColourVelocity),
            decreaseColour: String(configuration.decreaseColourVelocity),
            increaseColour: String(configuration.increaseColourVelocity),
            intensity: String(configuration.feedbackIntensity),
            reverse: kind === 'tempo-bar' && configuration.reverseDirection !== false,
        };
    }

    fill(configuration, kind) {
        const { elements } = this;
        elements.numberCaption.textContent = configuration.messageType === 'cc' ? 'CC number' : 'MIDI note';
        this.touchedFields.clear();
        this.showFailure(null);

        for (const [key, value] of Object.entries(ControlEditorDialog.valuesFor(configuration, kind)))
            this.showValue(key, value);

        for (const [fieldClass, kinds] of Object.entries(ControlEditorDialog.kindFields)) {
            for (const field of elements.dialog.querySelectorAll('.' + fieldClass))
                field.hidden = !kinds.includes(kind);
        }

        this.filledValues = this.shownValues();
        this.updatePreviews();
    }

    showValue(key, value) {
        if (key === 'reverse')
            this.elements.reverse.checked = value;
        else
            this.elements[key].value = value;
    }

    shownValue(key) {
        const element = this.elements[key];
        return key === 'reverse' ? element.checked : String(element.value);
    }

    /** What each configuration field shows now. */
    shownValues() {
        return Object.fromEntries(ControlEditorDialog.configurationFields.map((key) => [key, this.shownValue(key)]));
    }

    /**
     * Shows the control's configuration after it changed while the dialog is open (another
     * device saved it): each field the user has not touched since it was filled takes the new
     * value, and each field the user touched keeps the user's. Save then writes the other
     * device's mapping with the user's own changes over it; showing a field the user never
     * touched at its old value would have Save undo the other device's edit without a word.
     * Saving only the changed fields would not do instead: the program's "set" replaces the
     * whole mapping, and the user could not see what Save is about to store.
     *
     * A touched field is not written at all, not even with its own value: that would move the
     * caret to the end of a name being typed and end an input method's composition.
     */
    follow(configuration, kind) {
        const filled = this.filledValues ?? this.shownValues();
        const values = ControlEditorDialog.valuesFor(configuration, kind);

        for (const key of ControlEditorDialog.configurationFields) {
            const shown = this.shownValue(key);

            if (this.touchedFields.has(key) || shown !== filled[key])
                continue;

            if (shown !== values[key])
                this.showValue(key, values[key]);

            filled[key] = this.shownValue(key);
        }

        this.filledValues = filled;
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

    /** The reason a write failed, shown inside the dialog where the user is looking; null hides it. */
    showFailure(text) {
        const failure = this.elements.failure;

        if (!failure)
            return;

        failure.textContent = text ?? '';
        failure.hidden = text === null;

        if (text !== null && this.isOpen()) {
            this.fitToScreen();
            failure.scrollIntoView({ block: 'nearest' });
        }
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

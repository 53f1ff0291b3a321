import test from 'node:test';
import assert from 'node:assert/strict';

import { ControlButtonEditor } from '../../../src/web/client/controls/control-button-editor.js';
import { ControlEditorDialog } from '../../../src/web/client/controls/control-editor-dialog.js';
import { fakeElement } from './fake-element.js';

// Node 18 has no CustomEvent of its own; the editor announces every applied configuration with one.
globalThis.CustomEvent ??= class extends Event {
    constructor(type, init = {}) {
        super(type, init);
        this.detail = init.detail;
    }
};

/** A dialog over plain objects that hold what its fields show, count the writes of their values and take listeners. */
function fakeDialog() {
    const field = () => {
        const listeners = new Map();
        let value = '';

        return {
            writes: 0,
            get value() {
                return value;
            },
            set value(text) {
                this.writes += 1;
                value = String(text);
            },
            checked: false,
            textContent: '',
            style: { setProperty: () => {} },
            addEventListener: (type, listener) => listeners.set(type, (listeners.get(type) || []).concat(listener)),
            dispatch: (type) => (listeners.get(type) || []).forEach((listener) => listener({ type })),
        };
    };
    const elements = {};

    for (const key of Object.keys(ControlEditorDialog.fieldIds))
        elements[key] = field();

    elements.dialog = Object.assign(field(), { open: true, querySelectorAll: () => [] });
    const dialog = new ControlEditorDialog(elements);
    dialog.wire({ onSave: () => {}, onReset: () => {}, onCancel: () => {} });
    return dialog;
}

const button = ControlButtonEditor.defaultConfiguration('control-1', 'Fill 1', 'user-button', 115);

test('a configuration that changes while the dialog is open shows in the fields the user left, and the user\'s own changes stay', () => {
    const elsewhere = Object.assign({}, button, { name: 'Fill A', midiChannel: 9, messageNumber: 64, primaryColourVelocity: 5 });
    const cases = [
        { what: 'nothing changed by the user', typed: {}, expected: { name: 'Fill A', midiChannel: 9, messageNumber: 64, primaryColourVelocity: 5 } },
        { what: 'the same field changed by the user', typed: { channel: '3' }, expected: { name: 'Fill A', midiChannel: 3, messageNumber: 64 } },
        { what: 'another field changed by the user', typed: { number: '70' }, expected: { midiChannel: 9, messageNumber: 70 } },
        { what: 'the name changed by the user', typed: { name: 'Mine' }, expected: { name: 'Mine', midiChannel: 9 } },
        { what: 'a colour changed by the user', typed: { primaryColour: '100' }, expected: { primaryColourVelocity: 100, midiChannel: 9 } },
    ];

    for (const { what, typed, expected } of cases) {
        const dialog = fakeDialog();
        dialog.fill(button, 'user-button');

        for (const [key, value] of Object.entries(typed))
            dialog.elements[key].value = value;

        dialog.follow(elsewhere, 'user-button');
        const read = dialog.read(elsewhere, 'user-button');

        for (const [field, value] of Object.entries(expected))
            assert.equal(read[field], value, `${what}: ${field}`);
    }
});

test('what the user changed stays through further changes elsewhere; a field changed elsewhere twice shows the last value', () => {
    const dialog = fakeDialog();
    dialog.fill(button, 'user-button');
    dialog.elements.number.value = '70';

    dialog.follow(Object.assign({}, button, { midiChannel: 9, messageNumber: 64 }), 'user-button');
    dialog.follow(Object.assign({}, button, { midiChannel: 12, messageNumber: 65 }), 'user-button');

    assert.equal(dialog.elements.number.value, '70');
    assert.equal(dialog.elements.channel.value, '12');
});

test('a field the user touched is not written when the configuration changes elsewhere, even where it shows the old value', () => {
    const elsewhere = Object.assign({}, button, { name: 'Fill A', midiChannel: 9 });
    const cases = [
        { what: 'typed into', touch: (name) => { name.value = 'Fill 1x'; name.dispatch('input'); }, shown: 'Fill 1x' },
        { what: 'typed into and typed back', touch: (name) => { name.value = 'Fill 1'; name.dispatch('input'); }, shown: 'Fill 1' },
        { what: 'a composition begun', touch: (name) => name.dispatch('compositionstart'), shown: 'Fill 1' },
    ];

    for (const { what, touch, shown } of cases) {
        const dialog = fakeDialog();
        dialog.fill(button, 'user-button');
        touch(dialog.elements.name);
        const writes = dialog.elements.name.writes;

        dialog.follow(elsewhere, 'user-button');
        dialog.follow(Object.assign({}, elsewhere, { name: 'Fill B' }), 'user-button');
        assert.equal(dialog.elements.name.writes, writes, what);
        assert.equal(dialog.elements.name.value, shown, what);
        assert.equal(dialog.elements.channel.value, '9', what);

        // Opened again, the field is filled afresh and follows again.
        dialog.fill(button, 'user-button');
        dialog.follow(elsewhere, 'user-button');
        assert.equal(dialog.elements.name.value, 'Fill A', what);
    }
});

test('the editor passes a reload of the control it shows to the open dialog, and no other control\'s', () => {
    const followed = [];
    const editor = new ControlButtonEditor({}, {});
    const control = (id) => Object.assign(fakeElement(['user-button']), {
        controlKind: 'user-button',
        defaultConfiguration: ControlButtonEditor.defaultConfiguration(id, id, 'user-button', 115),
        dispatchEvent: () => {},
    });
    const edited = control('control-1');
    const other = control('control-2');
    editor.dialog = { isOpen: () => true, follow: (configuration) => followed.push(configuration.midiChannel) };
    editor.editedControl = edited;

    editor.applyConfiguration(other, Object.assign({}, other.defaultConfiguration, { midiChannel: 4 }));
    editor.applyConfiguration(edited, Object.assign({}, edited.defaultConfiguration, { midiChannel: 9 }));
    assert.deepEqual(followed, [9]);
});

test('a refused save shows the program\'s reason inside the open editor; a failure that never reached the program the page\'s text', async () => {
    const refusal = Object.assign(new Error('MIDI note must be 0 to 127.'), { programReason: 'MIDI note must be 0 to 127.' });
    const cases = [
        { failure: refusal, expected: 'MIDI note must be 0 to 127.' },
        { failure: new TypeError('fetch failed'), expected: 'Could not save control mapping' },
        { failure: Object.assign(new Error('Request failed'), { programReason: null }), expected: 'Could not save control mapping' },
    ];

    for (const { failure, expected } of cases) {
        const reported = [];
        const shownInEditor = [];
        const editor = new ControlButtonEditor({}, { onError: (text) => reported.push(text), configurationClient: { saveWithRevision: async () => { throw failure; } } });
        editor.activeControl = { controlConfiguration: button, controlKind: 'user-button' };
        editor.editedControl = editor.activeControl;
        editor.dialog = { read: () => button, close: () => assert.fail('a refused save leaves the dialog open'), isOpen: () => true,
                          showFailure: (text) => shownInEditor.push(text) };
        await editor.save();
        assert.deepEqual(reported, [expected]);
        assert.deepEqual(shownInEditor, [expected]);
    }
});

test('a save the program holds but could not write stays in force and shows the program\'s sentence in the open editor', async () => {
    const notSaved = 'Corvanta could not save this change: the disk is full. It holds until Corvanta quits; Corvanta keeps trying to save it.';
    const cases = [
        { what: 'not saved', reply: { notSaved }, shown: [notSaved], closed: false },
        { what: 'saved', reply: { notSaved: null }, shown: [], closed: true },
        { what: 'saved, from a program that sends no such member', reply: {}, shown: [], closed: true },
    ];

    for (const { what, reply, shown, closed } of cases) {
        const control = Object.assign(fakeElement(['user-button']), {
            controlKind: 'user-button',
            defaultConfiguration: ControlButtonEditor.defaultConfiguration('control-1', 'Button 1', 'user-button', 115),
            dispatchEvent: () => {},
        });
        control.controlConfiguration = Object.assign({}, control.defaultConfiguration);
        const renamed = Object.assign({}, control.defaultConfiguration, { name: 'Chorus' });
        const shownInEditor = [];
        let open = true;
        const editor = new ControlButtonEditor({}, { configurationClient: { saveWithRevision: async () => Object.assign({ control: renamed }, reply) } });
        editor.activeControl = control;
        editor.editedControl = control;
        editor.dialog = { read: () => renamed, close: () => { open = false; }, isOpen: () => open, follow: () => {},
                          showFailure: (text) => shownInEditor.push(text) };

        await editor.save();
        assert.equal(control.controlConfiguration.name, 'Chorus', what);
        assert.deepEqual(shownInEditor, shown, what);
        assert.equal(!open, closed, what);
    }
});

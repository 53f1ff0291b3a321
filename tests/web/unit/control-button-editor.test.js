import test from 'node:test';
import assert from 'node:assert/strict';

import { ControlButtonEditor } from '../../../src/web/client/controls/control-button-editor.js';
import { splitLabel } from '../../../src/web/client/controls/control-labels.js';

test('line-break markers: each run is one break, extra markers add a third of a line each', () => {
    const third = 1 / 3;
    const cases = [
        { name: 'Break', lines: [['Break', 0]] },
        { name: '  Padded  ', lines: [['  Padded  ', 0]] },
        { name: 'Octave  \u2193 +', lines: [['Octave', 0], ['+', 0]] },
        { name: 'Manual \u2193  \u2193 Bass', lines: [['Manual', 0], ['Bass', third]] },
        { name: 'Tap \u2193 \u2193 \u2193 Reset', lines: [['Tap', 0], ['Reset', 2 * third]] },
        { name: 'One\u2193Two \u2193\u2193 Three', lines: [['One', 0], ['Two', 0], ['Three', third]] },
        { name: 'Ends \u2193', lines: [['Ends', 0], ['', 0]] },
        { name: '\u2193Starts', lines: [['', 0], ['Starts', 0]] },
    ];

    for (const { name, lines } of cases) {
        const actual = splitLabel(name).map((line) => [line.text, line.extraGap]);
        assert.equal(actual.length, lines.length, name);
        actual.forEach(([text, gap], index) => {
            assert.equal(text, lines[index][0], name);
            assert.ok(Math.abs(gap - lines[index][1]) < 1e-9, `${name}: gap of line ${index}`);
        });
    }
});

test('controls without an identifier are numbered in document order, notes and control changes apart', () => {
    const identifiers = ControlButtonEditor.numberControls([
        { kind: 'fader', id: 'cc-control-14' },
        { kind: 'knob', id: null },
        { kind: 'user-button', id: null },
        { kind: 'control-button', id: 'reset-tap-tempo' },
        { kind: 'control-button', id: '' },
        { kind: 'tempo-bar', id: null },
    ]);

    assert.deepEqual(identifiers, ['cc-control-14', 'cc-control-1', 'control-1', 'reset-tap-tempo', 'control-2', 'cc-control-2']);
});

test('a configuration from the program is merged over the defaults; its message type never changes the kind', () => {
    const defaults = ControlButtonEditor.defaultConfiguration('cc-control-2', 'Knob 1', 'knob', 115);
    assert.equal(defaults.messageType, 'cc');
    assert.equal(defaults.messageNumber, 1);
    assert.equal(defaults.reverseDirection, false);

    const merged = ControlButtonEditor.mergeConfiguration(defaults, {
        id: 'control-99',
        name: 'Volume',
        messageType: 'note',
        messageNumber: 60,
        midiChannel: '3',
        speed: null,
        feedbackIntensity: 35,
        reverseDirection: 'yes',
    }, 'knob');

    assert.deepEqual(merged, Object.assign({}, defaults, { name: 'Volume', messageNumber: 60, feedbackIntensity: 35 }));

    const tempoDefaults = ControlButtonEditor.defaultConfiguration('cc-control-7', 'Tempo', 'tempo-bar', 110);
    assert.equal(tempoDefaults.reverseDirection, true);
    assert.equal(ControlButtonEditor.mergeConfiguration(tempoDefaults, { reverseDirection: false }, 'tempo-bar').reverseDirection, false);

    const buttonDefaults = ControlButtonEditor.defaultConfiguration('control-1', 'User 1', 'user-button', 115);
    assert.equal(ControlButtonEditor.mergeConfiguration(buttonDefaults, { messageType: 'cc' }, 'user-button').messageType, 'note');
    assert.equal(buttonDefaults.messageNumber, 60);
    assert.equal(ControlButtonEditor.mergeConfiguration(buttonDefaults, null, 'user-button').name, 'User 1');
});

test('the saved list applies to known controls only; a failed load reports the page text and keeps the defaults', async () => {
    const reported = [];
    const control = { controlKind: 'user-button', defaultConfiguration: ControlButtonEditor.defaultConfiguration('control-1', 'User 1', 'user-button', 115) };
    const applied = [];

    const makeEditor = (list) => {
        const editor = new ControlButtonEditor({}, { onError: (text) => reported.push(text), configurationClient: { list } });
        editor.controls = [control];
        editor.controlsById.set('control-1', control);
        editor.applyConfiguration = (target, configuration) => applied.push([target, configuration.name]);
        return editor;
    };

    await makeEditor(async () => [{ id: 'control-1', name: 'Lead' }, { id: 'control-404', name: 'Ghost' }, null, { name: 'No id' }]).loadConfigurations();
    assert.deepEqual(applied, [[control, 'Lead']]);
    assert.deepEqual(reported, []);

    await makeEditor(async () => { throw new Error('Request failed'); }).loadConfigurations();
    assert.deepEqual(reported, ['Could not load control mappings']);
});

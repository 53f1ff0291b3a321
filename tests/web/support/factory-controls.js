'use strict';

// The program's factory control list as its REST interface answers it, in its order.

function noteControl(id, name, number, feedbackIntensity) {
    return {
        id,
        name,
        messageType: 'note',
        messageNumber: number,
        midiChannel: 1,
        primaryColourVelocity: 0,
        decreaseColourVelocity: 127,
        increaseColourVelocity: 1,
        feedbackIntensity,
        speed: 100,
        pressNoteNumber: 115,
    };
}

function controlChangeControl(id, name, number, primary, decrease, feedbackIntensity, speed, pressNote) {
    const control = {
        id,
        name,
        messageType: 'cc',
        messageNumber: number,
        midiChannel: 1,
        primaryColourVelocity: primary,
        decreaseColourVelocity: decrease,
        increaseColourVelocity: 1,
        feedbackIntensity,
        speed,
        pressNoteNumber: pressNote,
    };

    if (id === 'cc-control-7')
        control.reverseDirection = true;

    return control;
}

function factoryControls() {
    const controls = [];
    const add = (id, name, number, intensity) => controls.push(noteControl(id, name, number, intensity));

    add('control-1', 'User 1', 40, 100);
    add('control-2', 'User 2', 41, 100);
    add('control-3', 'User 3', 42, 75);
    add('control-4', 'User 4', 43, 75);
    add('control-5', 'Left', 44, 100);
    ['Right 1', 'Right 2', 'Right 3'].forEach((name, index) => add('control-' + (6 + index), name, 45 + index, 100));

    for (let index = 0; index < 4; ++index)
        add('control-' + (9 + index), 'SM ' + (index + 1), 48 + index, 75);
    for (let index = 0; index < 4; ++index)
        add('control-' + (13 + index), 'Pad ' + (index + 1), 52 + index, 75);
    for (let index = 0; index < 16; ++index)
        add('control-' + (17 + index), 'BM ' + (index + 1), 60 + index, 75);

    add('control-33', 'Arranger', 30, 75);
    add('control-34', 'Manual \u2193  \u2193 Bass', 31, 75);
    add('control-35', 'Half Bar \u2193  \u2193 Fill', 32, 75);
    add('control-36', 'Synchro \u2193  \u2193 Stop', 33, 50);
    add('control-37', 'Synchro \u2193  \u2193 Start', 34, 50);
    add('control-38', 'Play \u2193  \u2193 Stop', 35, 75);
    add('control-39', 'Octave  \u2193 +', 37, 50);
    add('control-40', 'Octave  \u2193 -', 36, 50);
    add('control-41', 'Transpose \u2193   +', 39, 50);
    add('control-42', 'Transpose \u2193   -', 38, 50);

    for (let index = 0; index < 3; ++index)
        add('control-' + (43 + index), 'Intro ' + (index + 1), 10 + index, 75);
    for (let index = 0; index < 4; ++index)
        add('control-' + (46 + index), 'Fill ' + (index + 1), 18 + index, 75);
    add('control-50', 'Break', 17, 75);
    for (let index = 0; index < 4; ++index)
        add('control-' + (51 + index), 'Main ' + (index + 1), 13 + index, 75);
    for (let index = 0; index < 3; ++index)
        add('control-' + (55 + index), 'Ending ' + (index + 1), 22 + index, 75);
    add('reset-tap-tempo', 'Tap \u2193  \u2193 Reset', 90, 100);

    controls.push(
        controlChangeControl('cc-control-1', 'Fader 5', 65, 0, 127, 50, 100, 115),
        controlChangeControl('cc-control-2', 'Knob 3', 60, 0, 127, 35, 10, 83),
        controlChangeControl('cc-control-3', 'Knob 4', 84, 0, 127, 35, 20, 115),
        controlChangeControl('cc-control-4', 'Knob 1', 81, 0, 127, 35, 20, 115),
        controlChangeControl('cc-control-5', 'Knob 2', 82, 0, 127, 35, 20, 115),
        controlChangeControl('cc-control-6', 'Fader 6', 66, 0, 127, 50, 100, 115),
        controlChangeControl('cc-control-7', 'Tempo', 50, 0, 80, 50, 50, 110),
        controlChangeControl('cc-control-15', 'Master', 70, 127, 127, 100, 100, 115),
        controlChangeControl('cc-control-14', 'Fader 1', 61, 0, 127, 100, 100, 115),
        controlChangeControl('cc-control-12', 'Fader 2', 62, 0, 127, 100, 100, 115),
        controlChangeControl('cc-control-10', 'Fader 3', 63, 0, 127, 100, 100, 115),
        controlChangeControl('cc-control-8', 'Fader 4', 64, 0, 127, 100, 100, 115),
        controlChangeControl('cc-control-9', 'Pads', 67, 110, 127, 50, 100, 115),
        controlChangeControl('cc-control-11', 'Style', 68, 77, 127, 50, 100, 115),
        controlChangeControl('cc-control-13', 'Melody', 69, 55, 127, 50, 100, 115));

    return controls;
}

function defaultFeedbackState() {
    return {
        ok: true,
        globalColorIntensity: 100,
        hapticIntensity: 100,
        hapticFeedbackEnabled: true,
        visualFeedbackIntensity: 30,
        visualFeedbackEnabled: false,
        visualFeedbackLengthMs: 20,
        visualFeedbackButtons: false,
        visualFeedbackKnobs: true,
        visualFeedbackFaders: false,
        visualFeedbackBar: false,
        backgroundMode: 'standard',
        slowFaders: true,
        momentumEnabled: true,
        editModeEnabled: false,
        layoutMode: 'fill',
        tomberPanelAssignments: ['styles', 'presets', 'styles'],
        values: [],
        controlMappingsRevision: 1,
    };
}

module.exports = { factoryControls, defaultFeedbackState };

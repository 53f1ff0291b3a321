'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');

const support = require('../../../src/web/client/tomber-browser-support.js');

test('panel assignments: three known names are copied, anything else gives the defaults', () => {
    const cases = [
        { list: ['lyrics', 'banks', 'lyrics'], expected: ['lyrics', 'banks', 'lyrics'] },
        { list: ['styles', 'programs', 'styles'], expected: ['styles', 'presets', 'styles'] },
        { list: ['styles', 'presets'], expected: ['styles', 'presets', 'styles'] },
        { list: 'styles', expected: ['styles', 'presets', 'styles'] },
        { list: undefined, expected: ['styles', 'presets', 'styles'] },
    ];

    for (const { list, expected } of cases) {
        const result = support.normaliseAssignments(list);
        assert.deepEqual(result, expected);
        assert.notEqual(result, list);
        assert.equal(Object.isFrozen(result), false);
    }
});


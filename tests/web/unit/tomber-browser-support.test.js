import test from 'node:test';
import assert from 'node:assert/strict';

import { CorvantaTomberBrowserSupport as support } from '../../../src/web/client/arranger/tomber-browser-support.js';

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

test('display names: files lose the extension and a leading bracketed number, folders keep their name', () => {
    const cases = [
        { path: '/(070) Ballad.sty', directory: false, shown: 'Ballad' },
        { path: '/Pop/(12)   Slow Rock.sty', directory: false, shown: 'Slow Rock' },
        { path: '/(070) Pop/', directory: true, shown: '(070) Pop' },
        { path: '/Pop/', directory: true, shown: 'Pop' },
        { path: '/Live.Set.bnk', directory: false, shown: 'Live.Set' },
        { path: '/(A1) Intro.sty', directory: false, shown: '(A1) Intro' },
        { path: '/() Empty.sty', directory: false, shown: '() Empty' },
        { path: '/Song', directory: false, shown: 'Song' },
        { path: '/v1.2/readme', directory: false, shown: 'readme' },
        { path: '/(070).sty', directory: false, shown: '(070).sty' },
        { path: '/.hidden', directory: false, shown: '.hidden' },
        { path: '/', directory: true, shown: '/' },
        { path: '/<img src=x onerror=alert(1)>.sty', directory: false, shown: '<img src=x onerror=alert(1)>' },
    ];

    for (const { path, directory, shown } of cases)
        assert.equal(support.displayName(path, directory), shown, path);
});

test('sorting: folders first, then by the last part of the path, ignoring case and accents, numbers by value', () => {
    const item = (path, directory = false) => ({ path, directory });
    const cases = [
        {
            what: 'folders before files',
            items: [item('/a.sty'), item('/Zed/', true), item('/b.sty'), item('/Alpha/', true)],
            order: ['/Alpha/', '/Zed/', '/a.sty', '/b.sty'],
        },
        {
            what: 'numbers by value',
            items: [item('/Track 10.sty'), item('/Track 9.sty'), item('/Track 100.sty')],
            order: ['/Track 9.sty', '/Track 10.sty', '/Track 100.sty'],
        },
        {
            what: 'case and accents ignored; equal names keep their order',
            items: [item('/beta.sty'), item('/Écho.sty'), item('/Alpha.sty'), item('/echo.sty')],
            order: ['/Alpha.sty', '/beta.sty', '/Écho.sty', '/echo.sty'],
        },
        {
            what: 'by the last part only, the bracketed number included',
            items: [item('/Z/(002) B.sty'), item('/A/(010) A.sty'), item('/M/(001) C.sty')],
            order: ['/M/(001) C.sty', '/Z/(002) B.sty', '/A/(010) A.sty'],
        },
        {
            what: 'entries without a text path are left out',
            items: [item('/b.sty'), null, { path: 7 }, { directory: true }, item('')],
            order: ['/b.sty'],
        },
    ];

    for (const { what, items, order } of cases)
        assert.deepEqual(support.sortItems(items).map((entry) => entry.path), order, what);

    assert.deepEqual(support.sortItems('nothing'), []);
});

test('a browser of a reply always has a text folder, a text active path and a list', () => {
    const cases = [
        { reply: { styles: { currentDirectory: '/Pop/', activePath: '/a.sty', items: [{ path: '/a.sty', directory: 0 }] } },
          expected: { currentDirectory: '/Pop/', activePath: '/a.sty', items: [{ path: '/a.sty', directory: false }] } },
        { reply: {}, expected: { currentDirectory: '', activePath: '', items: [] } },
        { reply: { styles: 'x' }, expected: { currentDirectory: '', activePath: '', items: [] } },
        { reply: { styles: { currentDirectory: 5, activePath: null, items: {} } }, expected: { currentDirectory: '', activePath: '', items: [] } },
        { reply: null, expected: { currentDirectory: '', activePath: '', items: [] } },
    ];

    for (const { reply, expected } of cases)
        assert.deepEqual(support.browserData(reply, 'styles'), expected, JSON.stringify(reply));
});

test('pages: ten items each, at least one page; the bar shows groups of four', () => {
    const cases = [
        { items: 0, page: 0, count: 1, pages: [0], previous: null, next: null },
        { items: 10, page: 0, count: 1, pages: [0], previous: null, next: null },
        { items: 11, page: 1, count: 2, pages: [0, 1], previous: null, next: null },
        { items: 40, page: 3, count: 4, pages: [0, 1, 2, 3], previous: null, next: null },
        { items: 41, page: 0, count: 5, pages: [0, 1, 2, 3], previous: null, next: 4 },
        { items: 41, page: 4, count: 5, pages: [4], previous: 0, next: null },
        { items: 95, page: 5, count: 10, pages: [4, 5, 6, 7], previous: 0, next: 8 },
        { items: 95, page: 99, count: 10, pages: [8, 9], previous: 4, next: null },
        { items: 95, page: -3, count: 10, pages: [0, 1, 2, 3], previous: null, next: 4 },
    ];

    for (const { items, page, count, pages, previous, next } of cases) {
        const what = items + ' items, page ' + page;
        assert.equal(support.pageCount(items), count, what);
        assert.deepEqual(support.paginationGroup(page, count), { pages, previous, next }, what);
    }

    const list = Array.from({ length: 23 }, (unused, index) => index);
    assert.deepEqual(support.splitIntoPages(list).map((page) => page.length), [10, 10, 3]);
    assert.deepEqual(support.splitIntoPages([]), [[]]);
    assert.deepEqual([0, 4, 5, 9].map(support.gridPlace), [{ column: 1, row: 1 }, { column: 1, row: 5 }, { column: 2, row: 1 }, { column: 2, row: 5 }]);
    assert.equal(support.clampPage(NaN, 3), 0);
});

test('folders: the parent of a path, and the top folder', () => {
    const cases = [
        { path: '/', parent: null, top: true },
        { path: '', parent: null, top: true },
        { path: '/Pop/', parent: '/', top: false },
        { path: '/Pop', parent: '/', top: false },
        { path: '/Pop/Rock/', parent: '/Pop/', top: false },
        { path: '/a/b/c/', parent: '/a/b/', top: false },
        { path: '//Pop//Rock//', parent: '/Pop/', top: false },
    ];

    for (const { path, parent, top } of cases) {
        assert.equal(support.parentPath(path), parent, path);
        assert.equal(support.isTopFolder(path), top, path);
    }
});

test('selection: the active path, or an entry with the active file name', () => {
    const cases = [
        { path: '/Pop/a.sty', active: '/Pop/a.sty', selected: true },
        { path: '/Pop/a.sty', active: '/Other/a.sty', selected: true },
        { path: '/Pop/a.sty', active: '/Pop/b.sty', selected: false },
        { path: '/Pop/a.sty', active: '', selected: false },
        { path: '/', active: '', selected: false },
    ];

    for (const { path, active, selected } of cases)
        assert.equal(support.isSelected(path, active), selected, path + ' / ' + active);
});

test('swipes: the axis is fixed at 150 pixels, 170 commits, less snaps back', () => {
    const cases = [
        { dx: 100, dy: 40, axis: null, outcome: 'tap' },
        { dx: 149, dy: -149, axis: null, outcome: 'tap' },
        { dx: -160, dy: 20, axis: 'across', outcome: 'snap' },
        { dx: -170, dy: 20, axis: 'across', outcome: 'next' },
        { dx: 200, dy: 150, axis: 'across', outcome: 'previous' },
        { dx: 150, dy: 150, axis: 'vertical', outcome: 'snap' },
        { dx: 10, dy: 160, axis: 'vertical', outcome: 'snap' },
        { dx: 10, dy: 170, axis: 'vertical', outcome: 'parent' },
        { dx: -30, dy: -170, axis: 'vertical', outcome: 'up' },
    ];

    for (const { dx, dy, axis, outcome } of cases) {
        const what = dx + ', ' + dy;
        assert.equal(support.swipeAxis(dx, dy), axis, what);
        assert.equal(support.swipeOutcome(axis, dx, dy), outcome, what);
    }

    // An axis fixed earlier stays, even when the finger comes back below the start distance.
    assert.equal(support.swipeOutcome('across', -20, 0), 'snap');
});

test('swipes: the list follows the travel beyond 150 pixels, with resistance at the ends', () => {
    const open = { atFirstPage: false, atLastPage: false, atTopFolder: false };
    const cases = [
        { axis: 'across', travel: 100, limits: open, offset: 0 },
        { axis: 'across', travel: -250, limits: open, offset: -100 },
        { axis: 'across', travel: 250, limits: Object.assign({}, open, { atFirstPage: true }), offset: 28 },
        { axis: 'across', travel: -250, limits: Object.assign({}, open, { atLastPage: true }), offset: -28 },
        { axis: 'across', travel: -250, limits: Object.assign({}, open, { atFirstPage: true }), offset: -100 },
        { axis: 'vertical', travel: 250, limits: open, offset: 55 },
        { axis: 'vertical', travel: 250, limits: Object.assign({}, open, { atTopFolder: true }), offset: 22 },
        { axis: 'vertical', travel: -250, limits: open, offset: -22 },
    ];

    for (const { axis, travel, limits, offset } of cases)
        assert.ok(Math.abs(support.swipeOffset(axis, travel, limits) - offset) < 1e-9, axis + ' ' + travel + ' ' + JSON.stringify(limits));
});

test('names on user buttons 9 to 32 come from the style memories, pads and bank memories', () => {
    const reply = {
        tomberUnavailable: false,
        styleMemoryNames: ['Intro', '  Verse\n\tOne ', '', 5],
        padNames: ['Kick'],
        bankMemoryNames: Array.from({ length: 20 }, (unused, index) => 'Memory ' + (index + 1)),
    };
    const names = support.controlNames(reply);

    assert.equal(names.length, 24);
    assert.deepEqual(names.slice(0, 5), [
        { id: 'control-9', name: 'Intro' },
        { id: 'control-10', name: 'Verse One' },
        { id: 'control-11', name: '' },
        { id: 'control-12', name: '' },
        { id: 'control-13', name: 'Kick' },
    ]);
    assert.deepEqual(names[8], { id: 'control-17', name: 'Memory 1' });
    assert.deepEqual(names[23], { id: 'control-32', name: 'Memory 16' });

    const cases = [
        { what: 'unavailable arranger', reply: Object.assign({}, reply, { tomberUnavailable: true }) },
        { what: 'missing lists', reply: { tomberUnavailable: false } },
        { what: 'no reply', reply: null },
    ];

    for (const { what, reply: other } of cases)
        assert.ok(support.controlNames(other).every((entry) => entry.name === ''), what);
});

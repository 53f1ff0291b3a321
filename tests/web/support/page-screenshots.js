'use strict';

// Takes screenshots of the control page against the program stand-in, on a desktop window
// (1600 x 1000) and on a phone held sideways (844 x 390, touch), so that a change to the page
// can be looked at and compared before and after. Run it inside the isolated namespace:
//   ../support/run-isolated.sh node support/page-screenshots.js <output folder>
// from tests/web. It writes one PNG per view and state, named <view>-<state>.png. The views are
// shared with the screenshot test.

const fs = require('node:fs');
const path = require('node:path');

const { launchBrowser, withStandInPage, waitUntil } = require('./browser-harness');

const views = [
    { name: 'desktop-1600x1000', viewport: { width: 1600, height: 1000 }, hasTouch: false },
    { name: 'phone-844x390', viewport: { width: 844, height: 390 }, hasTouch: true },
];

// Some feedback, a coloured fader and edit mode on, so that the screenshots show more than the
// neutral look.
function prepare(server) {
    server.feedbackState.editModeEnabled = true;
    server.feedbackState.values = [
        { id: 'control-1', velocity: 1 },
        { id: 'control-18', velocity: 43 },
        { id: 'control-51', velocity: 85 },
        { id: 'control-38', velocity: 22 },
        { id: 'cc-control-7', velocity: 100 },
    ];
}

const states = [
    { name: 'main', show: async () => {} },
    { name: 'mixer', show: (page) => page.click('#mixer-mode-button') },
    { name: 'browsers', show: (page) => page.click('#browsers-mode-button') },
    { name: 'settings', show: (page) => page.click('#settings-button') },
    // The link's covers, as the page state calls for them.
    ...[['connecting', false], ['stalled', false], ['slow', false], ['unavailable', true]].map(([linkState, unavailable]) => ({
        name: 'cover-' + linkState,
        show: (page) => page.evaluate(([state, bridgeUnavailable]) => window.corvantaPage.state.update({
            linkState: state === 'unavailable' ? 'connecting' : state, bridgeUnavailable }), [linkState, unavailable]),
    })),
];

async function settled(page) {
    // The workspace track slides in 440 ms; wait until no transition is left running.
    await waitUntil(() => page.evaluate(() => document.getAnimations().every((animation) =>
        animation.playState !== 'running' || animation.effect.getTiming().iterations === Infinity)), 'the page to settle');
}

async function main() {
    const outputFolder = process.argv[2];

    if (!outputFolder) {
        process.stderr.write('usage: node support/page-screenshots.js <output folder>\n');
        process.exit(2);
    }

    fs.mkdirSync(outputFolder, { recursive: true });
    const browser = await launchBrowser();

    try {
        for (const view of views) {
            for (const state of states) {
                await withStandInPage(browser, { prepare, viewport: view.viewport, hasTouch: view.hasTouch }, async ({ page }) => {
                    await waitUntil(() => page.evaluate(() => !document.getElementById('edit-mode-indicator').hidden), 'the feedback state');
                    await state.show(page);
                    await settled(page);
                    const file = path.join(outputFolder, view.name + '-' + state.name + '.png');
                    await page.screenshot({ path: file, animations: 'disabled', caret: 'hide' });
                    process.stdout.write(file + '\n');
                });
            }
        }
    } finally {
        await browser.close();
    }
}

if (require.main === module) {
    main().catch((error) => {
        process.stderr.write(String(error && error.stack || error) + '\n');
        process.exit(1);
    });
}

module.exports = { views };

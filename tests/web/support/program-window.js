'use strict';

// The window of a program that a page test started, driven through xdotool on the isolated
// display as a user would: the buttons of its panel, the confirmation of Restore Defaults, and
// the Load Settings dialog. The panel's places are those of tests/support/ProgramWindow.h.

const { execFile, execFileSync } = require('node:child_process');
const path = require('node:path');
const { promisify } = require('node:util');

const { waitUntil } = require('./browser-harness');

// The framework draws a title bar of 32 pixels over a 1-pixel border; the panel of 1000 x 660
// lies inside an 8-pixel margin, scaled to fit and centred (MainComponent::getPanelTransform).
const frame = { top: 33, left: 1, right: 1, bottom: 1 };
const panel = { margin: 8, width: 1000, height: 660 };
const buttons = {
    restoreDefaults: { x: 806 + 170 / 2, y: 298 + 34 / 2 },
    loadSettings: { x: 806 + 170 / 2, y: 342 + 34 / 2 },
};
const windowPatience = 20000;
const dialogChooser = path.join(__dirname, '..', '..', 'support', 'choose-file-in-dialog.sh');

function xdotool(...args) {
    try {
        return execFileSync('xdotool', args, { encoding: 'utf8', timeout: 10000, stdio: ['ignore', 'pipe', 'ignore'] });
    } catch (error) {
        return typeof error.stdout === 'string' ? error.stdout : '';
    }
}

/** The ids of the shown windows with exactly this title. */
function windowsNamed(title) {
    return xdotool('search', '--onlyvisible', '--name', '^' + title + '$').split('\n').filter((line) => /^\d+$/.test(line));
}

function geometry(windowId) {
    const values = Object.fromEntries(xdotool('getwindowgeometry', '--shell', windowId).split('\n')
        .filter((line) => line.includes('=')).map((line) => line.split('=')));
    return { x: Number(values.X), y: Number(values.Y), width: Number(values.WIDTH), height: Number(values.HEIGHT) };
}

function click(point) {
    // No --sync: it waits for a pointer move, which never comes when the pointer is there already.
    xdotool('mousemove', String(point.x), String(point.y), 'click', '1');
    xdotool('mousemove', '1270', '1015');
}

class ProgramWindow {
    constructor(program) {
        this.program = program;
        this.bounds = null;
    }

    /** Waits until the window shows where its stored bounds say. */
    async waitUntilShown() {
        const [windowId] = await waitUntil(() => {
            const found = windowsNamed('Corvanta');
            return found.length === 1 ? found : null;
        }, 'the program\'s window', windowPatience);

        // The window shows before its stored bounds are applied; once they are stored it is in place.
        await waitUntil(() => Number(this.program.storedSettings().windowWidth) > 0, 'the window to be placed', windowPatience);
        this.bounds = geometry(windowId);
        return this;
    }

    panelPointOnScreen({ x, y }) {
        const content = { x: this.bounds.x + frame.left, y: this.bounds.y + frame.top,
                          width: this.bounds.width - frame.left - frame.right, height: this.bounds.height - frame.top - frame.bottom };
        const width = Math.max(0, content.width - 2 * panel.margin);
        const height = Math.max(0, content.height - 2 * panel.margin);
        const scale = Math.min(height / panel.height, width / panel.width);
        return {
            x: content.x + Math.round((panel.margin + x) * scale + (width - panel.width * scale) / 2),
            y: content.y + Math.round((panel.margin + y) * scale + (height - panel.height * scale) / 2),
        };
    }

    /**
     * Restore Defaults, confirmed with Return once the confirmation has the keys. Done is
     * observed as the new revision of the mappings; a click the window took before it was
     * drawn, or a Return before the confirmation showed, is made again.
     */
    async restoreDefaults() {
        const before = await this.mappingsRevision();

        await waitUntil(async () => {
            click(this.panelPointOnScreen(buttons.restoreDefaults));
            xdotool('key', '--delay', '200', 'Return');

            try {
                return await waitUntil(async () => (await this.mappingsRevision()) !== before, 'Restore Defaults', 3000);
            } catch (error) {
                // The confirmation may still be open: Escape closes it before the next try.
                xdotool('key', 'Escape');
                return false;
            }
        }, 'Restore Defaults to be done', windowPatience);
    }

    /**
     * Load Settings with this file, in whichever dialog the program shows on this machine
     * (tests/support/choose-file-in-dialog.sh).
     */
    async loadSettingsFile(file) {
        click(this.panelPointOnScreen(buttons.loadSettings));
        await promisify(execFile)(dialogChooser, ['Load Corvanta settings', file, String(windowPatience / 1000)],
                                  { timeout: 3 * windowPatience });
    }

    async mappingsRevision() {
        return (await this.program.getJson('/api/feedback-state')).controlMappingsRevision;
    }
}

module.exports = { ProgramWindow };

import { TomberBrowserPanel } from './browser-panel.js';
import { browserChangeTimeoutMs, browserFolderWaitMs, browserFolderWaitSteps } from './browser-timing.js';
import { MiddleBrowserChooser } from './middle-browser-chooser.js';
import { CorvantaTomberBrowserSupport as browserSupport } from './tomber-browser-support.js';
import { PageRequests, stateRequestTimeoutMs } from '../connection/page-requests.js';
import { errorTextOf } from '../shared/reply-texts.js';
import { delay } from '../shared/time.js';

// What a folder or file request that got no answer says: the time-out, or a link that failed.
const noAnswerText = 'Corvanta did not answer in time.';

export function tempoDisplayText(tempoBpm, tomberAvailable) {
    if (!tomberAvailable || typeof tempoBpm !== 'number' || !Number.isFinite(tempoBpm))
        return '--';
    if (tempoBpm < 20 || tempoBpm > 400)
        return '--';
    return String(Math.round(tempoBpm));
}

/**
 * What the page shows of the arranger: its browsers in three panels (two on the browsers
 * page, one in the middle of the main page), its tempo in the tempo bar, and its names for
 * the style memories, pads and bank memories on user buttons 9 to 32.
 */
export class TomberBrowsers {
    constructor({ state, requests, status, effects, editor, saveAssignments, tempoOutputs, panelSections, chooserElement }) {
        Object.assign(this, { state, requests, status, effects, editor, saveAssignments, tempoOutputs });
        this.latestTomberBrowserState = null;
        this.pendingTomberStyleSelection = null;
        this.refreshInFlight = null;
        this.refreshFollowUp = false;
        this.controlNames = null;
        this.controlNamesSignature = null;
        this.panels = panelSections.map((section) => new TomberBrowserPanel({ section, slot: Number(section.getAttribute('data-panel-slot')), owner: this }));
        this.chooser = new MiddleBrowserChooser({ element: chooserElement, onChoose: (name) => this.setTomberPanelAssignment(2, name) });

        state.subscribe('tomberPanelAssignments', (assignments, previous) => this.applyTomberPanelAssignments(assignments, previous));
        state.subscribe('upperWorkspacePage', (page) => {
            if (page !== 'main')
                this.chooser.close();
            if (page === 'main' || page === 'browsers')
                this.refreshTomberBrowsers();
        });

        window.addEventListener('resize', () => this.panels.forEach((panel) => panel.render(true)));

        // A configuration drawn on a button replaces its label; the arranger's name goes back on top.
        document.addEventListener('corvanta-control-configuration-applied', (event) => this.reapplyControlName(event.target));
    }

    assignedBrowser(slot) {
        return this.state.get('tomberPanelAssignments')[slot];
    }

    haptic() {
        this.effects.requestHapticFeedback();
    }

    applyTomberTempo(tempoBpm, tomberAvailable) {
        const text = tempoDisplayText(tempoBpm, tomberAvailable);

        for (const output of this.tempoOutputs)
            output.textContent = text;
    }

    /** A "tomber-state-changed" push: a tempo it carries is shown as available; changed browser data is fetched. */
    handleStateChanged(message) {
        if (Object.prototype.hasOwnProperty.call(message, 'tempoBpm'))
            this.applyTomberTempo(message.tempoBpm, true);

        if (message.browserDataChanged === true)
            this.refreshTomberBrowsers();
    }

    /**
     * Fetches the browsers. One request at a time: a call meanwhile shares the running one and
     * asks for one more right after it. Resolves with the newest reply applied, or null.
     */
    refreshTomberBrowsers() {
        if (this.refreshInFlight !== null) {
            this.refreshFollowUp = true;
            return this.refreshInFlight;
        }

        this.refreshInFlight = (async () => {
            let reply = null;

            try {
                do {
                    this.refreshFollowUp = false;
                    reply = await this.fetchTomberBrowsers();
                } while (this.refreshFollowUp);
            } finally {
                this.refreshInFlight = null;
            }

            return reply;
        })();

        return this.refreshInFlight;
    }

    async fetchTomberBrowsers() {
        try {
            const response = await this.requests.fetchWithTimeout('/api/tomber-browsers', {}, stateRequestTimeoutMs);

            if (!response.ok)
                return null;

            const reply = await PageRequests.readJsonObject(response);

            if (reply === null || reply.ok !== true)
                return null;

            this.applyTomberBrowserState(reply);
            return reply;
        } catch (error) {
            return null;
        }
    }

    applyTomberBrowserState(reply) {
        const unavailable = reply.tomberUnavailable === true;
        this.latestTomberBrowserState = reply;
        this.applyTomberControlNames(reply);
        this.applyTomberTempo(reply.tempoBpm, !unavailable);

        const pending = this.pendingTomberStyleSelection;

        if (pending !== null && Number(reply.stylesFeedbackRevision) > pending.revision)
            this.pendingTomberStyleSelection = null;

        for (const panel of this.panels) {
            panel.setUnavailable(unavailable);
            panel.render();
            panel.updateMarks();
        }
    }

    /** A 2xx reply with ok and the browser's data is applied; true when it was. */
    async applyChangeReply(response, browser) {
        const reply = await PageRequests.readJsonObject(response);

        if (reply === null || reply.ok !== true || reply[browser] === null || typeof reply[browser] !== 'object')
            return false;

        this.applyTomberBrowserState(reply);
        return true;
    }

    /**
     * POSTs a folder or a file to the program. A refusal or no answer in time is told to the
     * user (the program's reason, else refusedText) and gives null; a 2xx reply is returned.
     */
    async postChange(url, browser, path, refusedText) {
        let response;

        try {
            response = await this.requests.postJson(url, { browser, path }, browserChangeTimeoutMs);
        } catch (error) {
            this.status.reportUserError(noAnswerText);
            return null;
        }

        if (response.ok)
            return response;

        const reply = await PageRequests.readJsonObject(response);
        this.status.reportUserError(errorTextOf(reply, refusedText));
        return null;
    }

    /** Opens a folder of a browser; true once the arranger shows it. */
    async setTomberBrowserPath(browser, path) {
        const response = await this.postChange('/api/tomber-browser-path', browser, path, 'The folder did not open.');

        if (response === null)
            return false;

        if (await this.applyChangeReply(response, browser))
            return true;

        for (let step = 0; step < browserFolderWaitSteps; ++step) {
            const reply = await this.refreshTomberBrowsers();

            if (reply !== null && browserSupport.browserData(reply, browser).currentDirectory === path)
                return true;

            await delay(browserFolderWaitMs);
        }

        return false;
    }

    /**
     * A file of one of the four browsers. A style stays marked pending until the arranger reports
     * a new active style; a refusal or no answer ends the mark at once, since nothing may come
     * that would end it (a later tap's mark stays: only this tap's own ends).
     */
    async activateFile(browser, path) {
        if (!browserSupport.names.includes(browser))
            return;

        let pending = null;

        if (browser === 'styles') {
            const latest = this.latestTomberBrowserState || {};
            const revision = Number(latest.stylesFeedbackRevision);
            pending = { path, revision: Number.isFinite(revision) ? revision : 0 };
            this.pendingTomberStyleSelection = pending;
            this.panels.forEach((panel) => panel.updateMarks());
        }

        const response = await this.postChange('/api/tomber-activate', browser, path, 'The file was not selected.');

        if (response === null) {
            if (pending !== null && this.pendingTomberStyleSelection === pending) {
                this.pendingTomberStyleSelection = null;
                this.panels.forEach((panel) => panel.updateMarks());
            }

            return;
        }

        if (await this.applyChangeReply(response, browser))
            this.haptic();
    }

    /**
     * Shows another browser in a panel at once, and stores the three assignments in the
     * program as a page setting (which puts the stored ones back when that fails).
     */
    setTomberPanelAssignment(slot, name) {
        if (!browserSupport.names.includes(name) || ![0, 1, 2].includes(slot))
            return;

        const assignments = this.state.get('tomberPanelAssignments').slice();
        assignments[slot] = name;
        this.saveAssignments(assignments);
    }

    /** A panel whose browser changed starts afresh with that browser's latest data. */
    applyTomberPanelAssignments(assignments, previous) {
        for (const panel of this.panels) {
            if (previous !== undefined && previous[panel.slot] === assignments[panel.slot])
                continue;

            panel.forget();
            panel.render(true);
        }

        if (this.chooser.isOpen())
            this.chooser.mark(assignments[2]);
    }

    openMiddleBrowserChooser() {
        this.chooser.open(this.assignedBrowser(2));
    }

    /** The arranger's names on user buttons 9 to 32; nothing is drawn when they are the same as last time. */
    applyTomberControlNames(reply, force = false) {
        const names = browserSupport.controlNames(reply);
        const signature = JSON.stringify(names);

        if (!force && signature === this.controlNamesSignature)
            return;

        this.controlNames = new Map(names.map(({ id, name }) => [id, name]));
        this.controlNamesSignature = signature;

        for (const { id, name } of names)
            this.editor.applyDisplayName(id, name);
    }

    reapplyControlName(control) {
        if (this.controlNames === null || !control || typeof control.getAttribute !== 'function')
            return;

        const id = control.getAttribute('data-control-id');

        if (this.controlNames.has(id) && control.closest('#left-bank, #right-grid') !== null)
            this.editor.applyDisplayName(id, this.controlNames.get(id));
    }
}

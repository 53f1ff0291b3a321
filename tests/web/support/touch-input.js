'use strict';

const { waitUntil } = require('./browser-harness');

// Fingers on the page through the DevTools protocol, and a record kept inside the page of what
// it sends on its WebSocket, so that a test sees at once, on a stopped clock, what the page did
// and did not send.

/** Touches by finger: each finger is { x, y, id }; fingers stay down until end() or cancel(). */
async function touchScreen(context, page) {
    const cdp = await context.newCDPSession(page);
    const down = new Map();
    const dispatch = (type) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: Array.from(down.values()) });

    return {
        async start(...fingers) {
            fingers.forEach((finger) => down.set(finger.id, finger));
            await dispatch('touchStart');
        },
        async move(...fingers) {
            fingers.forEach((finger) => down.set(finger.id, finger));
            await dispatch('touchMove');
        },
        /** Lifts every finger. */
        async end() {
            down.clear();
            await dispatch('touchEnd');
        },
        async cancel() {
            down.clear();
            await dispatch('touchCancel');
        },
    };
}

/**
 * Runs in the page before its scripts: keeps every message it sends on a WebSocket, and every
 * request it starts with whether its answer has been read.
 */
function recordSentMessages() {
    window.__sentMessages = [];
    const send = WebSocket.prototype.send;
    WebSocket.prototype.send = function (data) {
        if (this.readyState === WebSocket.OPEN)
            window.__sentMessages.push(JSON.parse(String(data)));
        return send.call(this, data);
    };

    window.__requests = [];
    const pageFetch = window.fetch;
    window.fetch = function (resource, ...rest) {
        const request = { url: String(resource), settled: false };
        window.__requests.push(request);
        const result = pageFetch.call(this, resource, ...rest);
        const settled = () => {
            request.settled = true;
        };
        result.then((response) => response.clone().arrayBuffer()).then(settled, settled);
        return result;
    };
}

/** Waits until every request that the page started has been answered or has failed. */
function requestsAnswered(page) {
    return waitUntil(() => page.evaluate(() => window.__requests.every((request) => request.settled)), 'the page\'s requests to be answered');
}

/** The messages the page has sent so far. */
function sentMessages(page) {
    return page.evaluate(() => window.__sentMessages.slice());
}

/** The notes the page has sent so far, as [controlId, noteNumber, pressed]. */
async function sentNotes(page) {
    return (await sentMessages(page)).filter((message) => message.action === 'note').map((message) => [message.controlId, message.noteNumber, message.pressed]);
}

/** The sum of the relative steps the page has sent for a control. */
async function sentSteps(page, controlId) {
    return (await sentMessages(page)).filter((message) => message.action === 'relative-cc' && message.controlId === controlId)
        .reduce((sum, message) => sum + message.delta, 0);
}

/** The centre of a control, rounded to whole pixels so that moves by whole pixels stay exact. */
async function controlCentre(page, id) {
    return page.evaluate((controlId) => {
        const box = document.querySelector(`[data-control-id="${controlId}"]`).getBoundingClientRect();
        return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2), width: box.width, height: box.height };
    }, id);
}

/** Shows an upper workspace page and waits until its slide has ended. */
async function showUpperPage(page, name) {
    await page.evaluate((pageName) => new Promise((resolve) => {
        const track = document.querySelector('.upper-workspace-track');

        if (window.corvantaPage.state.get('upperWorkspacePage') === pageName) {
            resolve();
            return;
        }

        track.addEventListener('transitionend', () => resolve(), { once: true });
        window.corvantaPage.setUpperWorkspacePage(pageName);
    }), name);
}

module.exports = { touchScreen, recordSentMessages, requestsAnswered, sentMessages, sentNotes, sentSteps, controlCentre, showUpperPage };

'use strict';

const { sentByPage, waitForTransitions } = require('./browser-harness');

// Fingers on the page through the DevTools protocol, and what the page has sent, read in the
// page, so that a test sees at once, on a stopped clock, what the page did and did not send.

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
        /** Lifts one finger; the others stay down. */
        async lift(id) {
            down.delete(id);
            // A point missing from the next move is a point lifted; an end carries no points.
            await dispatch(down.size === 0 ? 'touchEnd' : 'touchMove');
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

/** The messages the page has sent so far, read in the page: what it has not sent is known at once. */
async function sentMessages(page) {
    return (await sentByPage(page)).map((text) => JSON.parse(text));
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
    await page.evaluate((pageName) => window.corvantaPage.setUpperWorkspacePage(pageName), name);
    await waitForTransitions(page);
}

module.exports = { touchScreen, sentMessages, sentNotes, sentSteps, controlCentre, showUpperPage };

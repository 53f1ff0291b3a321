'use strict';

/**
 * The control page: lays out the surface, keeps one WebSocket to the program, turns control
 * events into MIDI commands, applies what the program pushes and polls its state over HTTP.
 *
 * The page is made of small units, each with one job, that share one `PageState`: a unit that
 * changes a shared value sets it there, and the units that show or use it subscribe to it.
 * `start()` builds the units, wires them together and starts the page. The pure parts and the
 * units are exported so that they can be tested without a browser.
 */
const CorvantaPage = (() => {
    const canvasWidth = 1600;
    const canvasHeight = 1000;
    const initialReconnectDelayMs = 500;
    const maximumReconnectDelayMs = 3000;
    const bridgeFailureThreshold = 3;
    const displayFrameMs = 1000 / 60;
    const maximumBufferedBytes = 4096;
    const feedbackPollMs = 2000;
    const availabilityPollMs = 3000;
    const stateRequestTimeoutMs = 1200;
    const defaultRequestTimeoutMs = 1500;
    const hapticIntervalMs = 35;
    const toastDurationMs = 2000;
    const upperWorkspacePages = ['mixer', 'main', 'browsers'];
    const backgroundModes = ['standard', 'dark', 'black'];
    const pageSwipeTravel = 80;
    const edgeGuardMargin = 10;
    const edgeGuardClickMs = 700;
    const refusalRefreshIntervalMs = 1000;

    // Pure helpers ---------------------------------------------------------------------------------

    function clamp(value, minimum, maximum) {
        return Math.min(maximum, Math.max(minimum, value));
    }

    function nextReconnectDelay(delayMs) {
        return Math.min(maximumReconnectDelayMs, Math.round(delayMs * 1.5));
    }

    function makeMidiEventSessionId(cryptoObject, nowMs, randomNumber) {
        if (cryptoObject && typeof cryptoObject.randomUUID === 'function')
            return cryptoObject.randomUUID();

        const randomText = randomNumber.toString(36);
        const point = randomText.indexOf('.');
        const digits = point >= 0 ? randomText.slice(point + 1) : randomText;
        return nowMs.toString(36) + '-' + (digits === '' ? '0' : digits);
    }

    function createMidiEventIdSource(sessionId) {
        let sequence = 0;
        return () => sessionId + '-midi-' + (++sequence);
    }

    function queueKey(configuration) {
        return configuration.midiChannel + ':' + configuration.messageNumber;
    }

    /** The newest value of a channel and number replaces the queued one and keeps its place. */
    function mergeControlChange(queue, configuration, value, control) {
        queue.set(queueKey(configuration), { configuration, value, control });
    }

    /** Deltas of one channel and number add up, held within what one relative message can carry. */
    function mergeRelativeChange(queue, configuration, delta, control) {
        const key = queueKey(configuration);
        const queued = queue.get(key);
        const sum = clamp((queued ? queued.delta : 0) + delta, -63, 63);
        queue.set(key, { configuration, delta: sum, control });
    }

    function noteMessage(configuration, pressed) {
        return {
            action: 'note',
            controlId: configuration.id,
            noteNumber: configuration.messageNumber,
            channel: configuration.midiChannel,
            pressed: pressed === true,
        };
    }

    function controlChangeMessage(entry) {
        return {
            action: 'cc',
            controlId: entry.configuration.id,
            controllerNumber: entry.configuration.messageNumber,
            channel: entry.configuration.midiChannel,
            value: entry.value,
        };
    }

    function relativeChangeMessage(entry) {
        return {
            action: 'relative-cc',
            controlId: entry.configuration.id,
            controllerNumber: entry.configuration.messageNumber,
            channel: entry.configuration.midiChannel,
            delta: entry.delta,
        };
    }

    function tempoDisplayText(tempoBpm, tomberAvailable) {
        if (!tomberAvailable || typeof tempoBpm !== 'number' || !Number.isFinite(tempoBpm))
            return '--';
        if (tempoBpm < 20 || tempoBpm > 400)
            return '--';
        return String(Math.round(tempoBpm));
    }

    function momentaryPressNoteNumber(configuration) {
        const number = Number(configuration.pressNoteNumber);
        return clamp(Number.isFinite(number) && configuration.pressNoteNumber !== null ? Math.round(number) : 115, 0, 127);
    }

    /** Reads a socket message; anything that is not a JSON object gives null. */
    function parseSocketMessage(data) {
        if (typeof data !== 'string')
            return null;

        try {
            const message = JSON.parse(data);
            return message !== null && typeof message === 'object' && !Array.isArray(message) ? message : null;
        } catch (error) {
            return null;
        }
    }

    function layoutTransform(mode, windowWidth, windowHeight) {
        if (mode === 'fit') {
            const scale = Math.min(windowWidth / canvasWidth, windowHeight / canvasHeight);
            return {
                scaleX: scale,
                scaleY: scale,
                left: (windowWidth - canvasWidth * scale) / 2,
                top: (windowHeight - canvasHeight * scale) / 2,
                knobScaleY: 1,
            };
        }

        const scaleX = windowWidth / canvasWidth;
        const scaleY = windowHeight / canvasHeight;
        return { scaleX, scaleY, left: 0, top: 0, knobScaleY: scaleY > 0 ? scaleX / scaleY : 1 };
    }

    /** The arranger panel's offsets for square buttons, from the width of its first Main button. */
    function arrangerOffsets(mainButtonWidth) {
        const growth = mainButtonWidth - mainButtonWidth / 1.45;
        const lift = Math.max(0, 2 * growth - 50 - 20);
        return {
            lowerSectionBottom: 2 + 50 + 20 + lift - 2 * growth,
            fillRowShift: 50 + 20 + lift - 2 * growth,
            sideGroupShift: 25 - growth + lift / 2,
        };
    }

    function topGridSize(targetBottom, mainPageTop) {
        return clamp(targetBottom - mainPageTop, 420, 520);
    }

    function finiteNumberOr(value, fallback) {
        return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
    }

    /**
     * The page's copies of the program's page settings, from a feedback-state reply: a switch is
     * on only when its value is exactly true, and unknown modes fall back to the defaults.
     */
    function settingsFromFeedbackState(reply, previousGlobalColorIntensity) {
        return {
            globalColorIntensity: finiteNumberOr(reply.globalColorIntensity, previousGlobalColorIntensity),
            hapticIntensity: finiteNumberOr(reply.hapticIntensity, 50),
            hapticFeedbackEnabled: reply.hapticFeedbackEnabled === true,
            visualFeedbackIntensity: reply.visualFeedbackIntensity,
            visualFeedbackLengthMs: reply.visualFeedbackLengthMs,
            visualFeedbackEnabled: reply.visualFeedbackEnabled === true,
            visualFeedbackButtons: reply.visualFeedbackButtons === true,
            visualFeedbackKnobs: reply.visualFeedbackKnobs === true,
            visualFeedbackFaders: reply.visualFeedbackFaders === true,
            visualFeedbackBar: reply.visualFeedbackBar === true,
            backgroundMode: backgroundModes.includes(reply.backgroundMode) ? reply.backgroundMode : 'standard',
            slowFaders: reply.slowFaders === true,
            momentumEnabled: reply.momentumEnabled === true,
            editModeEnabled: reply.editModeEnabled === true,
            layoutMode: reply.layoutMode === 'fill' ? 'fill' : 'fit',
            tomberPanelAssignments: CorvantaTomberBrowserSupport.normaliseAssignments(reply.tomberPanelAssignments),
        };
    }

    /**
     * What two fingers in the upper workspace are doing, from each finger's movement since it
     * landed ({ dx, dy }): "navigation" (a page swipe), "local" (playing controls) or null (not
     * clear yet). Fingers that both began on buttons need less travel to swipe, so that a swipe
     * across the pads is not taken for two presses.
     */
    function classifyTwoFingerMove(first, second, bothOnButtons) {
        const across = Math.abs((first.dx + second.dx) / 2);
        const vertical = Math.abs((first.dy + second.dy) / 2);
        const sameDirectionBy = (minimum) => Math.abs(first.dx) >= minimum && Math.abs(second.dx) >= minimum
            && Math.sign(first.dx) === Math.sign(second.dx);

        if (bothOnButtons && across >= 8 && across > vertical && sameDirectionBy(8))
            return 'navigation';
        if (across >= 12 && across > 1.3 * vertical && sameDirectionBy(4))
            return 'navigation';
        if (vertical >= 8 && vertical > 1.1 * across)
            return 'local';
        if (first.dx * second.dx < 0 && Math.abs(first.dx) + Math.abs(second.dx) >= 16)
            return 'local';

        return null;
    }

    /** The page a finished swipe leads to: one step, leftwards towards the browsers, rightwards towards the mixer. */
    function pageAfterSwipe(page, centreTravel) {
        const index = upperWorkspacePages.indexOf(page);

        if (index < 0 || Math.abs(centreTravel) < pageSwipeTravel)
            return page;

        return upperWorkspacePages[clamp(index + (centreTravel < 0 ? 1 : -1), 0, upperWorkspacePages.length - 1)];
    }

    /** Whether a touch at this height starts where the system's own edge gestures begin. */
    function isAtScreenEdge(y, windowHeight) {
        return y <= edgeGuardMargin || windowHeight - y <= edgeGuardMargin;
    }

    /** A hosting app's object counts only when it can at least send notes. */
    function isHostingApp(candidate) {
        return candidate !== null && typeof candidate === 'object' && typeof candidate.sendNote === 'function';
    }

    /**
     * A poll that waits its period, runs, and only then waits again, so a slow program stretches
     * the period instead of piling requests up.
     */
    function createPoll(periodMs, run) {
        let timer = 0;
        let generation = 0;

        function schedule(ownGeneration) {
            timer = setTimeout(async () => {
                timer = 0;

                try {
                    await run();
                } catch (error) {
                    // A failed run is retried by the next one.
                }

                if (ownGeneration === generation)
                    schedule(ownGeneration);
            }, periodMs);
        }

        return {
            isRunning: () => generation % 2 === 1,
            start() {
                if (generation % 2 === 1)
                    return;

                generation += 1;
                schedule(generation);
            },
            stop() {
                if (generation % 2 === 0)
                    return;

                generation += 1;
                clearTimeout(timer);
                timer = 0;
            },
        };
    }

    // Page state ---------------------------------------------------------------------------------

    /**
     * The values that several units of the page share. A reader gets a value or subscribes to
     * it; a writer sets it, and each subscriber hears of every change once, after the whole
     * update is in place, so a listener that reads other values sees them all updated. Setting a
     * value equal to the current one announces nothing. Lists are kept as frozen copies and
     * compared element by element, so a poll that brings the same list again changes nothing.
     * A derived value follows the values it is computed from and cannot be set.
     */
    class PageState {
        constructor(initialValues = {}) {
            this.values = new Map();
            this.listeners = new Map();
            this.derivations = new Map();

            for (const [name, value] of Object.entries(initialValues))
                this.define(name, value);
        }

        static sameValue(first, second) {
            if (Object.is(first, second))
                return true;

            return Array.isArray(first) && Array.isArray(second) && first.length === second.length
                && first.every((item, index) => Object.is(item, second[index]));
        }

        static stored(value) {
            return Array.isArray(value) ? Object.freeze(value.slice()) : value;
        }

        /** The property name under which a value is published on the page's global object. */
        static globalName(name) {
            return 'corvanta' + name.charAt(0).toUpperCase() + name.slice(1);
        }

        define(name, initialValue) {
            if (this.values.has(name))
                throw new Error('The page state already holds "' + name + '".');

            this.values.set(name, PageState.stored(initialValue));
            this.listeners.set(name, []);
            return this;
        }

        derive(name, sourceNames, compute) {
            sourceNames.forEach((source) => this.requireKnown(source));
            this.define(name, compute(...sourceNames.map((source) => this.values.get(source))));
            this.derivations.set(name, { sourceNames, compute });
            return this;
        }

        has(name) {
            return this.values.has(name);
        }

        get(name) {
            this.requireKnown(name);
            return this.values.get(name);
        }

        set(name, value) {
            this.update({ [name]: value });
        }

        /** Sets several values at once; the subscribers hear of the changes after all are set. */
        update(changes) {
            const changed = [];

            for (const [name, value] of Object.entries(changes)) {
                this.requireKnown(name);

                if (this.derivations.has(name))
                    throw new Error('The page state computes "' + name + '" from other values; set those instead.');

                this.store(name, value, changed);
            }

            // Definition order puts every source before what is derived from it.
            for (const [name, { sourceNames, compute }] of this.derivations) {
                if (changed.some((change) => sourceNames.includes(change.name)))
                    this.store(name, compute(...sourceNames.map((source) => this.values.get(source))), changed);
            }

            this.notify(changed);
        }

        /** Calls listener (value, previous, name) after every change; returns the unsubscribe function. */
        subscribe(name, listener) {
            this.requireKnown(name);
            const listeners = this.listeners.get(name);
            listeners.push(listener);

            return () => {
                const index = listeners.indexOf(listener);

                if (index >= 0)
                    listeners.splice(index, 1);
            };
        }

        /**
         * Makes values readable on the global object under their `corvanta` names, for the
         * scripts that read the page's settings there. Writing such a property sets the value.
         */
        publishOnGlobal(target, names) {
            for (const name of names) {
                this.requireKnown(name);
                Object.defineProperty(target, PageState.globalName(name), {
                    configurable: true,
                    enumerable: true,
                    get: () => this.get(name),
                    set: (value) => this.set(name, value),
                });
            }
        }

        snapshot() {
            return Object.fromEntries(this.values);
        }

        requireKnown(name) {
            if (!this.values.has(name))
                throw new Error('The page state holds no "' + name + '".');
        }

        store(name, value, changed) {
            const previous = this.values.get(name);

            if (PageState.sameValue(previous, value))
                return;

            this.values.set(name, PageState.stored(value));
            changed.push({ name, previous });
        }

        // Every listener runs even when one throws; the first error is rethrown to the writer.
        notify(changed) {
            let firstError = null;

            for (const { name, previous } of changed) {
                for (const listener of this.listeners.get(name).slice()) {
                    try {
                        listener(this.values.get(name), previous, name);
                    } catch (error) {
                        firstError = firstError || error;
                    }
                }
            }

            if (firstError !== null)
                throw firstError;
        }
    }

    /** The page's copies of the program's page settings, as they stand before its first answer. */
    function programSettingDefaults() {
        return {
            globalColorIntensity: 100,
            hapticIntensity: 50,
            hapticFeedbackEnabled: true,
            visualFeedbackIntensity: undefined,
            visualFeedbackLengthMs: undefined,
            visualFeedbackEnabled: false,
            visualFeedbackButtons: false,
            visualFeedbackKnobs: false,
            visualFeedbackFaders: false,
            visualFeedbackBar: false,
            backgroundMode: 'standard',
            slowFaders: true,
            momentumEnabled: true,
            editModeEnabled: false,
            layoutMode: 'fill',
            tomberPanelAssignments: CorvantaTomberBrowserSupport.defaultAssignments,
        };
    }

    /** The names that the page publishes on its global object (`corvantaGlobalColorIntensity`, ...). */
    function publishedStateNames() {
        return Object.keys(programSettingDefaults()).concat(['faderSensitivity', 'upperGestureArbiter']);
    }

    /** The page's shared state: the program's settings, the transport, availability and the visible page. */
    function createPageState(hosted) {
        const state = new PageState(Object.assign(programSettingDefaults(), {
            hosted,
            activeMidiTransport: hosted ? 'usb' : 'wifi',
            nativeUsbStatus: 'USB MIDI',
            bridgeUnavailable: false,
            upperWorkspacePage: 'main',
            upperGestureArbiter: null,
        }));

        state.derive('faderSensitivity', ['slowFaders'], (slowFaders) => (slowFaders === true ? 0.5 : 1));
        state.derive('nativeTransportInUse', ['hosted', 'activeMidiTransport'], (isHosted, transport) => isHosted && transport === 'usb');
        return state;
    }

    // Requests -----------------------------------------------------------------------------------

    /** The page's HTTP requests: each has a time-out, and every one in flight can be aborted when the page is hidden. */
    class PageRequests {
        constructor() {
            this.inFlight = new Set();
        }

        async fetchWithTimeout(url, options = {}, timeoutMs = defaultRequestTimeoutMs) {
            const controller = new AbortController();
            const timer = setTimeout(() => controller.abort(), timeoutMs);
            this.inFlight.add(controller);

            const requestOptions = Object.assign({}, options, { signal: controller.signal });

            if (!requestOptions.method || requestOptions.method === 'GET')
                requestOptions.cache = 'no-store';

            try {
                return await fetch(url, requestOptions);
            } finally {
                clearTimeout(timer);
                this.inFlight.delete(controller);
            }
        }

        postJson(url, body, timeoutMs = defaultRequestTimeoutMs) {
            return this.fetchWithTimeout(url, {
                method: 'POST',
                headers: { 'Content-Type': 'application/json' },
                body: JSON.stringify(body),
            }, timeoutMs);
        }

        /** The reply's JSON object; anything else, or unreadable JSON, gives null. */
        static async readJsonObject(response) {
            try {
                const reply = await response.json();
                return reply !== null && typeof reply === 'object' && !Array.isArray(reply) ? reply : null;
            } catch (error) {
                return null;
            }
        }

        abortAll() {
            for (const controller of this.inFlight)
                controller.abort();

            this.inFlight.clear();
        }
    }

    // Status texts and the toast -----------------------------------------------------------------

    /**
     * The status label (shown only in a hosted page, and not while the program is unavailable)
     * and the toast in the middle of the surface.
     */
    class StatusDisplay {
        constructor(state, label, toast) {
            this.state = state;
            this.label = label;
            this.toast = toast;
            this.toastTimer = 0;

            this.showLabel(!state.get('bridgeUnavailable'));
            state.subscribe('bridgeUnavailable', (unavailable) => this.showLabel(!unavailable));
        }

        showLabel(programAvailable) {
            const visible = programAvailable && this.state.get('hosted');
            this.label.hidden = !visible;
            this.label.disabled = !visible;
        }

        setStatusText(text) {
            this.label.textContent = text;
        }

        showToast(text) {
            this.toast.textContent = text;
            this.toast.hidden = false;
            clearTimeout(this.toastTimer);
            this.toastTimer = setTimeout(() => {
                this.toastTimer = 0;
                this.toast.hidden = true;
            }, toastDurationMs);
        }

        /** In a browser page the status label is hidden, so an error of the user's action also goes to the toast. */
        reportUserError(text) {
            this.setStatusText(text);

            if (!this.state.get('hosted'))
                this.showToast(text);
        }
    }

    // Dialogs ------------------------------------------------------------------------------------

    /**
     * The page's two dialogs: a message with "OK", and a question with "Cancel" and "Continue".
     * Escape counts as "OK" or "Cancel". A question asked while another is open answers the
     * earlier one with "Cancel" and takes its place.
     */
    class PageDialogs {
        constructor(elements) {
            this.elements = elements;
            this.messageWaiters = [];
            this.answerQuestion = null;

            elements.messageOk.addEventListener('click', () => elements.messageDialog.close());
            elements.messageDialog.addEventListener('close', () => this.messageWaiters.splice(0).forEach((resolve) => resolve()));
            elements.continueButton.addEventListener('click', () => this.answer(true));
            elements.cancelButton.addEventListener('click', () => this.answer(false));
            elements.confirmationDialog.addEventListener('cancel', () => this.answer(false));
        }

        static open(dialog) {
            if (!dialog.open)
                dialog.showModal();
        }

        /** Shows the text until the user closes it. */
        showMessage(text) {
            this.elements.messageText.textContent = text;
            PageDialogs.open(this.elements.messageDialog);
            return new Promise((resolve) => this.messageWaiters.push(resolve));
        }

        /** Asks the question; true when the user continues. */
        confirm(text) {
            this.settleQuestion(false);
            this.elements.confirmationText.textContent = text;
            PageDialogs.open(this.elements.confirmationDialog);
            return new Promise((resolve) => {
                this.answerQuestion = resolve;
            });
        }

        answer(accepted) {
            this.settleQuestion(accepted);

            if (this.elements.confirmationDialog.open)
                this.elements.confirmationDialog.close();
        }

        settleQuestion(accepted) {
            const resolve = this.answerQuestion;
            this.answerQuestion = null;

            if (resolve !== null)
                resolve(accepted);
        }
    }

    // Hosting app --------------------------------------------------------------------------------

    const udpAcknowledgementWaitMs = 15;
    // After a message of a note or controller went over the WebSocket, the next ones follow it there
    // until the note or controller has been quiet this long, so that no datagram overtakes them.
    const udpLaneSocketHoldMs = 1000;

    /**
     * A number from the hosting app as a whole MIDI value within minimum..maximum; null for
     * anything that is not a number (or a text holding one).
     */
    function appMidiNumber(value, minimum, maximum) {
        const number = typeof value === 'number' ? value : (typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN);
        return Number.isFinite(number) ? clamp(Math.trunc(number), minimum, maximum) : null;
    }

    /** The six values the app's `sendWifiMidi` takes for one remote command, in its order. */
    function wifiMidiArguments(message) {
        const controlId = typeof message.controlId === 'string' ? message.controlId : '';

        if (message.action === 'note')
            return [message.eventId, 'note', controlId, message.channel, message.noteNumber, message.pressed === true ? 127 : 0];
        if (message.action === 'relative-cc')
            return [message.eventId, 'relative-cc', controlId, message.channel, message.controllerNumber, message.delta];

        return [message.eventId, 'cc', controlId, message.channel, message.controllerNumber, message.value];
    }

    /** The messages of one note, or of one controller, on one channel keep their order. */
    function midiLaneKey(message) {
        if (message.action === 'note')
            return 'note:' + message.channel + ':' + message.noteNumber;

        return 'cc:' + message.channel + ':' + message.controllerNumber;
    }

    /**
     * The page's side of a hosting app, an app that loads the page into its web view and can
     * carry its MIDI over its own USB link or as UDP datagrams. The app's methods are called only
     * through here: a method that is missing or throws counts as a failed call, and only texts
     * from the app are shown.
     */
    class HostingAppBridge {
        constructor(nativeMidi, state, status) {
            this.nativeMidi = isHostingApp(nativeMidi) ? nativeMidi : null;
            this.state = state;
            this.status = status;
        }

        has(method) {
            return this.nativeMidi !== null && typeof this.nativeMidi[method] === 'function';
        }

        /** { called, result }: called is false when the method is missing or threw. */
        call(method, ...args) {
            if (!this.has(method))
                return { called: false, result: undefined };

            try {
                return { called: true, result: this.nativeMidi[method](...args) };
            } catch (error) {
                return { called: false, result: undefined };
            }
        }

        /** Sends one message over the app's own MIDI link; false when the app did not send it. */
        sendNative(method, channel, number, value) {
            const { called, result } = this.call(method, channel, number, value);

            if (called && result !== false)
                return true;

            const appStatus = this.call('getUsbMidiStatus').result;
            this.state.set('nativeUsbStatus', typeof appStatus === 'string' && appStatus !== '' ? appStatus : 'USB MIDI \u00b7 Send failed');
            this.status.setStatusText(this.state.get('nativeUsbStatus'));
            return false;
        }

        hasUdpPath() {
            return this.has('sendWifiMidi');
        }

        /** Hands a remote command to the app as a datagram; false (send it over the WebSocket now) unless the app says it went. */
        sendWifiMidi(message) {
            const { called, result } = this.call('sendWifiMidi', ...wifiMidiArguments(message));
            return called && Boolean(result);
        }

        isUsbMidiConnected() {
            return this.call('isUsbMidiConnected').result === true;
        }

        hapticTick(intensity) {
            this.call('hapticTick', intensity);
        }

        setWifiMidiActive(active) {
            this.call('setWifiMidiActive', active);
        }

        /** A hosted page's socket says so when it opens, so that the program counts the app's connection. */
        registerSession(connection) {
            if (this.nativeMidi !== null)
                connection.send(JSON.stringify({ action: 'native-session' }));
        }
    }

    /**
     * Remote commands through the hosting app's UDP path. A command that the app sends as a
     * datagram waits 15 ms for the program's acknowledgement and otherwise goes over the
     * WebSocket as well, with the same event identifier, so that the program takes it once.
     *
     * The two transports may overtake each other, so the messages of one note or controller are
     * kept in order: while one waits for its acknowledgement the next is held; acknowledged, the
     * next goes as a datagram; fallen back, the held ones follow it over the WebSocket, and so do
     * the later ones until the note or controller has been quiet for a while.
     */
    class UdpMidiPath {
        constructor({ sendDatagram, sendOverSocket, isSocketOpen, timers = globalThis, now = () => performance.now() }) {
            Object.assign(this, { sendDatagram, sendOverSocket, isSocketOpen, timers, now });
            this.lanes = new Map();
            this.pendingUdpMidiFallbacks = new Map();
        }

        laneFor(message) {
            const key = midiLaneKey(message);
            let lane = this.lanes.get(key);

            if (lane === undefined) {
                lane = { awaiting: null, held: [], socketUntil: -Infinity };
                this.lanes.set(key, lane);
            }

            return lane;
        }

        /**
         * Sends or holds a command. A held one, and one handed to the app as a datagram, counts as
         * sent; one that the app did not take counts as sent only when the open socket took it.
         */
        send(message) {
            const lane = this.laneFor(message);

            if (lane.awaiting === null)
                return this.dispatch(lane, message);

            lane.held.push(message);
            return true;
        }

        dispatch(lane, message) {
            if ((this.now() < lane.socketUntil && this.isSocketOpen()) || !this.sendDatagram(message))
                return this.sendOverSocketFor(lane, message);

            const entry = { lane, message, timer: 0 };
            entry.timer = this.timers.setTimeout(() => this.fallBack(message.eventId), udpAcknowledgementWaitMs);
            lane.awaiting = entry;
            this.pendingUdpMidiFallbacks.set(message.eventId, entry);
            return true;
        }

        sendOverSocketFor(lane, message) {
            lane.socketUntil = this.now() + udpLaneSocketHoldMs;
            return this.sendOverSocket(message) === true;
        }

        /** The program acknowledged a datagram; an acknowledgement after the fallback changes nothing. */
        acknowledge(eventId) {
            const entry = this.pendingUdpMidiFallbacks.get(eventId);

            if (entry === undefined)
                return;

            this.pendingUdpMidiFallbacks.delete(eventId);
            this.timers.clearTimeout(entry.timer);
            entry.lane.awaiting = null;
            this.releaseHeld(entry.lane);
        }

        fallBack(eventId) {
            const entry = this.pendingUdpMidiFallbacks.get(eventId);

            if (entry === undefined)
                return;

            this.pendingUdpMidiFallbacks.delete(eventId);
            entry.lane.awaiting = null;
            this.sendOverSocketFor(entry.lane, entry.message);
            this.releaseHeld(entry.lane);
        }

        releaseHeld(lane) {
            while (lane.awaiting === null && lane.held.length > 0)
                this.dispatch(lane, lane.held.shift());
        }

        /** When the page is hidden: no fallback follows any more, and held commands go out as datagrams at once. */
        clear() {
            for (const entry of this.pendingUdpMidiFallbacks.values())
                this.timers.clearTimeout(entry.timer);

            this.pendingUdpMidiFallbacks.clear();

            for (const lane of this.lanes.values()) {
                for (const message of lane.held)
                    this.sendDatagram(message);
            }

            this.lanes.clear();
        }
    }

    /**
     * Sends the newest of a changing state: one request at a time, and a state given meanwhile is
     * sent by the running one after its current request, so the newest state is always sent last.
     * A reply is applied only when it succeeded and no newer state was waiting for its turn.
     */
    class LatestStateReporter {
        constructor({ send, apply }) {
            Object.assign(this, { send, apply });
            this.pending = null;
            this.busy = false;
            this.running = Promise.resolve();
        }

        /** Resolves when the run that sends this state has ended. */
        report(value) {
            this.pending = { value };

            if (!this.busy) {
                this.busy = true;
                this.running = this.run();
            }

            return this.running;
        }

        async run() {
            try {
                while (this.pending !== null) {
                    const { value } = this.pending;
                    this.pending = null;
                    let reply = null;

                    try {
                        reply = await this.send(value);
                    } catch (error) {
                        reply = null;
                    }

                    if (reply !== null && this.pending === null)
                        this.apply(reply);
                }
            } finally {
                this.busy = false;
            }
        }
    }

    /**
     * The functions a hosting app calls on the page. Every argument is checked, since the app
     * is outside the page: texts are only shown as text, and MIDI numbers are whole and in range.
     */
    function installHostingAppFunctions(target, handlers) {
        target.corvantaAcknowledgeUdpMidi = (eventId) => {
            if (typeof eventId === 'string')
                handlers.acknowledgeUdpMidi(eventId);
        };

        target.corvantaReceiveNativeMidi = (channel, note, velocity) => {
            const values = [appMidiNumber(channel, 1, 16), appMidiNumber(note, 0, 127), appMidiNumber(velocity, 0, 127)];

            if (!values.includes(null))
                handlers.receiveNativeMidi(...values);
        };

        target.corvantaSetNativeMidiStatus = (text, connected) => {
            handlers.setNativeMidiStatus(typeof text === 'string' && text !== '' ? text : 'USB MIDI', connected === true);
        };

        target.corvantaHandleNetworkAvailable = () => handlers.networkAvailable();
        target.corvantaHandleNetworkUnavailable = () => handlers.networkUnavailable();
    }

    /**
     * The hosting app's USB MIDI link as the program learns it: reported after the app's session
     * registers and on every status call of the app, and before a switch of the connection mode.
     * The program's answer sets the transport when it changed.
     */
    function createNativeUsbStateReporter({ requests, hostingApp, state, connectionMode, refreshFeedbackState }) {
        const reporter = new LatestStateReporter({
            async send(connected) {
                const response = await requests.postJson('/api/native-usb-midi-state', { connected });

                if (!response.ok)
                    return null;

                const reply = await PageRequests.readJsonObject(response);
                return reply !== null && reply.ok === true ? reply : null;
            },
            apply(reply) {
                const transport = reply.activeConnection === 'usb' ? 'usb' : 'wifi';

                if (transport === state.get('activeMidiTransport'))
                    return;

                connectionMode.applyActiveConnection(transport);

                if (transport === 'wifi')
                    refreshFeedbackState();
            },
        });

        return {
            /** Reports the given state, or the app's own when none is given. */
            reportNativeUsbMidiState(connected) {
                if (!state.get('hosted'))
                    return Promise.resolve();

                return reporter.report(typeof connected === 'boolean' ? connected : hostingApp.isUsbMidiConnected());
            },
        };
    }

    /**
     * The switch between the program's Wi-Fi and USB connection modes, from a click on the status
     * label of a hosted page, after the user confirms it.
     */
    class ConnectionModeSwitch {
        constructor({ label, state, requests, dialogs, hostingApp, usbState, connectionMode, refreshFeedbackState }) {
            Object.assign(this, { state, requests, dialogs, hostingApp, usbState, connectionMode, refreshFeedbackState });
            this.switching = false;
            label.addEventListener('click', () => this.switchConnectionMode());
        }

        async switchConnectionMode() {
            if (!this.state.get('hosted') || this.switching)
                return;

            this.switching = true;

            try {
                await this.run();
            } finally {
                this.switching = false;
            }
        }

        async run() {
            const target = this.state.get('activeMidiTransport') === 'usb' ? 'wifi' : 'usb';

            if (target === 'usb' && !this.hostingApp.isUsbMidiConnected()) {
                await this.dialogs.showMessage('Connect USB MIDI first.');
                return;
            }

            if (!(await this.dialogs.confirm('Switch Corvanta to ' + (target === 'usb' ? 'USB MIDI' : 'Wi-Fi MIDI') + '?')))
                return;

            await this.usbState.reportNativeUsbMidiState();
            this.connectionMode.connectionModeVersion += 1;
            let reply = null;

            try {
                const response = await this.requests.postJson('/api/connection-mode', { mode: target });
                reply = await PageRequests.readJsonObject(response);

                if (!response.ok || reply === null || reply.ok !== true) {
                    const error = reply !== null && typeof reply.error === 'string' && reply.error !== '' ? reply.error : 'Could not change MIDI mode.';
                    await this.dialogs.showMessage(error);
                    return;
                }
            } catch (error) {
                await this.dialogs.showMessage('Could not change MIDI mode.');
                return;
            }

            const transport = reply.activeConnection === 'usb' ? 'usb' : 'wifi';
            this.connectionMode.applyActiveConnection(transport);

            if (transport === 'wifi')
                this.refreshFeedbackState();
        }
    }

    // Flash and haptic tick ----------------------------------------------------------------------

    /** Answers each control message that was sent with the surface's flash and a haptic tick, as the settings say. */
    class FeedbackEffects {
        constructor(state, surface, hostingApp) {
            this.state = state;
            this.surface = surface;
            this.hostingApp = hostingApp;
            this.lastHapticTime = -Infinity;
            this.flashEndTimer = 0;
            this.flashFrame = 0;
        }

        afterControlMessageSent(control) {
            this.showMidiSendFeedback(control);
            this.requestHapticFeedback();
        }

        isFlashOnFor(control) {
            if (this.state.get('visualFeedbackEnabled') !== true || !control)
                return false;

            switch (control.controlKind) {
                case 'tempo-bar': return this.state.get('visualFeedbackBar') === true;
                case 'knob': return this.state.get('visualFeedbackKnobs') === true;
                case 'fader': return this.state.get('visualFeedbackFaders') === true;
                default: return this.state.get('visualFeedbackButtons') === true;
            }
        }

        showMidiSendFeedback(control) {
            if (!this.isFlashOnFor(control))
                return;

            const intensity = this.state.get('visualFeedbackIntensity');
            const configuredLength = this.state.get('visualFeedbackLengthMs');

            if (typeof intensity !== 'number' || !Number.isFinite(intensity) || typeof configuredLength !== 'number' || !Number.isFinite(configuredLength))
                return;

            const surface = this.surface;
            const lengthMs = Math.max(configuredLength, 10);
            surface.style.setProperty('--midi-feedback-opacity', String(intensity / 100));
            surface.style.setProperty('--midi-feedback-duration', lengthMs + 'ms');

            clearTimeout(this.flashEndTimer);
            cancelAnimationFrame(this.flashFrame);
            this.flashEndTimer = 0;
            surface.classList.remove('is-midi-message-sent');

            this.flashFrame = requestAnimationFrame(() => {
                this.flashFrame = 0;
                surface.classList.add('is-midi-message-sent');
                this.flashEndTimer = setTimeout(() => {
                    this.flashEndTimer = 0;
                    surface.classList.remove('is-midi-message-sent');
                }, lengthMs);
            });
        }

        requestHapticFeedback() {
            if (this.state.get('hapticFeedbackEnabled') !== true)
                return;

            const now = performance.now();

            if (now - this.lastHapticTime < hapticIntervalMs)
                return;

            this.lastHapticTime = now;
            const configured = Number(this.state.get('hapticIntensity'));

            if (this.state.get('nativeTransportInUse')) {
                this.hostingApp.hapticTick(Math.round(Number.isFinite(configured) ? configured : 50));
                return;
            }

            const intensity = clamp(Number.isFinite(configured) ? configured : 50, 0, 100);

            // Before the first touch the browser refuses vibration anyway and complains in the console.
            const mayVibrate = !navigator.userActivation || navigator.userActivation.hasBeenActive;

            if (intensity > 0 && typeof navigator.vibrate === 'function' && mayVibrate)
                navigator.vibrate(Math.round(intensity * 0.3));
        }
    }

    // WebSocket ----------------------------------------------------------------------------------

    /**
     * The one WebSocket to the program: opens it, reopens a lost one after a growing delay, and
     * tells its owner when it opens, closes and receives. Handlers of a replaced socket do nothing.
     */
    class MidiConnection {
        constructor(callbacks) {
            this.callbacks = callbacks;
            this.socket = null;
            this.reconnectTimer = 0;
            this.reconnectDelayMs = initialReconnectDelayMs;
            this.suspended = false;
        }

        static socketUrl() {
            return 'ws://' + window.location.host + '/ws';
        }

        isOpen() {
            return this.socket !== null && this.socket.readyState === WebSocket.OPEN;
        }

        /** No socket and no reconnect on its way. */
        isIdle() {
            return this.socket === null && this.reconnectTimer === 0;
        }

        /** Sends a text frame; false when no socket is open. */
        send(text) {
            if (!this.isOpen())
                return false;

            this.socket.send(text);
            return true;
        }

        bufferedAmount() {
            return this.socket === null ? 0 : this.socket.bufferedAmount;
        }

        connect() {
            // A reply that was already on its way when the page was hidden must not reopen the socket.
            if (this.suspended)
                return;

            const current = this.socket;

            if (current !== null && (current.readyState === WebSocket.OPEN || current.readyState === WebSocket.CONNECTING))
                return;

            let socket;

            try {
                socket = new WebSocket(MidiConnection.socketUrl());
            } catch (error) {
                this.scheduleReconnect();
                return;
            }

            this.socket = socket;

            socket.onopen = () => {
                if (this.socket !== socket)
                    return;

                this.reconnectDelayMs = initialReconnectDelayMs;
                this.callbacks.onOpen();
            };

            socket.onerror = () => {
                if (this.socket === socket)
                    socket.close();
            };

            socket.onclose = () => {
                if (this.socket !== socket)
                    return;

                this.socket = null;
                this.scheduleReconnect();
                this.callbacks.onClose();
            };

            socket.onmessage = (event) => {
                if (this.socket === socket)
                    this.callbacks.onMessage(event.data);
            };
        }

        /** Closes the socket without a reconnect: its handlers are detached first. */
        close() {
            const socket = this.socket;

            if (socket === null)
                return;

            socket.onopen = null;
            socket.onclose = null;
            socket.onerror = null;
            socket.onmessage = null;
            this.socket = null;

            try {
                socket.close();
            } catch (error) {
                // Already closing.
            }
        }

        scheduleReconnect() {
            clearTimeout(this.reconnectTimer);
            this.reconnectTimer = setTimeout(() => {
                this.reconnectTimer = 0;
                this.connect();
            }, this.reconnectDelayMs);
            this.reconnectDelayMs = nextReconnectDelay(this.reconnectDelayMs);
        }

        /** While the page is hidden: no socket and no reconnect. */
        suspend() {
            this.suspended = true;
            clearTimeout(this.reconnectTimer);
            this.reconnectTimer = 0;
            this.close();
        }

        resume() {
            this.suspended = false;
        }
    }

    // Sending ------------------------------------------------------------------------------------

    /**
     * Turns control events into MIDI commands: notes at once, control changes merged per channel
     * and number and sent once per display frame; over the hosting app's own link while the page
     * uses it, else as remote commands through the app's UDP path or over the WebSocket.
     */
    class MidiSender {
        constructor({ state, connection, hostingApp, udpPath, effects, nextMidiEventId }) {
            Object.assign(this, { state, connection, hostingApp, udpPath, effects, nextMidiEventId });
            this.queuedControlChanges = new Map();
            this.queuedRelativeChanges = new Map();
            this.midiFlushTimer = 0;
            // The releases of momentary press notes that are still to come, by their timer.
            this.pendingPressReleases = new Map();
        }

        isNativeTransportInUse() {
            return this.state.get('nativeTransportInUse');
        }

        /** A hosted page on Wi-Fi whose app can send datagrams sends its commands that way first. */
        isUdpPathInUse() {
            return this.state.get('hosted') && this.state.get('activeMidiTransport') === 'wifi' && this.hostingApp.hasUdpPath();
        }

        canAttemptRemoteCommand() {
            return this.connection.isOpen() || this.isUdpPathInUse();
        }

        sendThroughHostingApp(method, channel, number, value, control, pulse) {
            if (this.hostingApp.sendNative(method, channel, number, value) && pulse)
                this.effects.afterControlMessageSent(control);
        }

        /** Adds the event identifier and sends; true when the message left the page. */
        sendRemoteMidiMessage(message) {
            message.eventId = this.nextMidiEventId();

            if (this.isUdpPathInUse())
                return this.udpPath.send(message);

            return this.connection.send(JSON.stringify(message));
        }

        sendControlNote(configuration, pressed, control) {
            if (this.isNativeTransportInUse()) {
                this.sendThroughHostingApp('sendNote', configuration.midiChannel, configuration.messageNumber, pressed === true, control, pressed === true);
                return;
            }

            const sent = this.sendRemoteMidiMessage(noteMessage(configuration, pressed));

            if (sent && pressed === true)
                this.effects.afterControlMessageSent(control);
        }

        scheduleMidiFlush() {
            if (this.midiFlushTimer === 0)
                this.midiFlushTimer = setTimeout(() => this.flushQueuedMidiMessages(), displayFrameMs);
        }

        /** Over the hosting app's own link at once, else merged into its queue for the next flush. */
        queueChange(nativeMethod, merge, queue, configuration, amount, control) {
            if (this.isNativeTransportInUse()) {
                this.sendThroughHostingApp(nativeMethod, configuration.midiChannel, configuration.messageNumber, amount, control, true);
                return;
            }

            if (!this.canAttemptRemoteCommand())
                return;

            merge(queue, configuration, amount, control);
            this.scheduleMidiFlush();
        }

        sendControlChange(configuration, value, control) {
            this.queueChange('sendControlChange', mergeControlChange, this.queuedControlChanges, configuration, value, control);
        }

        dispatchRelativeChange(configuration, delta, control) {
            this.queueChange('sendRelativeControlChange', mergeRelativeChange, this.queuedRelativeChanges, configuration, delta, control);
        }

        sendRelativeChange(configuration, delta, control) {
            const isReversedTempoBar = control && control.getAttribute('data-control-id') === 'cc-control-7' && configuration.reverseDirection === true;
            this.dispatchRelativeChange(configuration, isReversedTempoBar ? -delta : delta, control);
        }

        flushQueuedMidiMessages() {
            this.midiFlushTimer = 0;

            if (!this.canAttemptRemoteCommand()) {
                this.queuedControlChanges.clear();
                this.queuedRelativeChanges.clear();
                return;
            }

            // While the network is slow the values keep merging instead of piling up in the socket.
            if (!this.isUdpPathInUse() && this.connection.bufferedAmount() > maximumBufferedBytes) {
                this.scheduleMidiFlush();
                return;
            }

            const controlChanges = Array.from(this.queuedControlChanges.values());
            this.queuedControlChanges.clear();

            for (const entry of controlChanges) {
                if (this.sendRemoteMidiMessage(controlChangeMessage(entry)))
                    this.effects.afterControlMessageSent(entry.control);
            }

            const relativeChanges = Array.from(this.queuedRelativeChanges.values());
            this.queuedRelativeChanges.clear();

            for (const entry of relativeChanges) {
                if (entry.delta !== 0 && this.sendRemoteMidiMessage(relativeChangeMessage(entry)))
                    this.effects.afterControlMessageSent(entry.control);
            }
        }

        sendMomentaryPressNote(configuration, control) {
            const pressConfiguration = Object.assign({}, configuration, { messageNumber: momentaryPressNoteNumber(configuration) });
            this.sendControlNote(pressConfiguration, true, control);

            const release = () => this.sendControlNote(pressConfiguration, false, control);
            const timer = setTimeout(() => {
                this.pendingPressReleases.delete(timer);
                release();
            }, 45);
            this.pendingPressReleases.set(timer, release);
        }

        /** Sends the releases of momentary press notes now, while the page can still send them. */
        releasePressNotesNow() {
            const releases = Array.from(this.pendingPressReleases);
            this.pendingPressReleases.clear();

            for (const [timer, release] of releases) {
                clearTimeout(timer);
                release();
            }
        }

        pressTempoLock(control) {
            this.sendMomentaryPressNote(control.controlConfiguration, control);
        }

        /** The callbacks through which the controls send. */
        controlCallbacks() {
            return {
                onNoteStart: (configuration, control) => this.sendControlNote(configuration, true, control),
                onNoteEnd: (configuration, control) => this.sendControlNote(configuration, false, control),
                onControlChange: (configuration, value, control) => this.sendControlChange(configuration, value, control),
                onRelativeChange: (configuration, steps, control) => this.sendRelativeChange(configuration, steps, control),
                onTempoStep: (configuration, step, control) => this.dispatchRelativeChange(configuration, step, control),
                onPressNote: (configuration, control) => this.sendMomentaryPressNote(configuration, control),
                onTempoLockToggle: (configuration, control) => this.pressTempoLock(control),
            };
        }
    }

    // Feedback on the controls -------------------------------------------------------------------

    /**
     * Brings the program's feedback values to the controls (unless the page uses the hosting
     * app's own link, whose feedback comes through the app), and has every control redrawn when
     * the global colour intensity changes.
     */
    class ControlFeedback {
        constructor(state, editor) {
            this.state = state;
            this.editor = editor;

            state.subscribe('globalColorIntensity', () => window.dispatchEvent(new CustomEvent('corvanta-global-colour-intensity-changed')));
        }

        applyById(id, velocity) {
            if (!this.state.get('nativeTransportInUse') && typeof id === 'string')
                this.editor.applyFeedback(id, velocity);
        }

        /** A list of `id` and `velocity` pairs, as the feedback state carries them. */
        applyValues(values) {
            if (!Array.isArray(values) || this.state.get('nativeTransportInUse'))
                return;

            for (const entry of values) {
                if (entry !== null && typeof entry === 'object')
                    this.applyById(entry.id, entry.velocity);
            }
        }
    }

    // Page settings ------------------------------------------------------------------------------

    /** The switches of the settings panel: the setting each sends, its toast and its hints when on and off. */
    const settingSwitches = [
        { button: 'momentumButton', setting: 'momentum', name: 'momentumEnabled', toast: 'Momentum ', states: ['Activated', 'Deactivated'],
          hints: ['Disable momentum', 'Use momentum'] },
        { button: 'slowFadersButton', setting: 'slowFaders', name: 'slowFaders', toast: 'Slow Faders ', states: ['Activated', 'Deactivated'],
          hints: ['Use normal fader speed', 'Use slow faders'] },
        { button: 'hapticButton', setting: 'hapticFeedback', name: 'hapticFeedbackEnabled', toast: 'Haptic Feedback ', states: ['On', 'Off'],
          hints: ['Disable haptic feedback', 'Enable haptic feedback'] },
        { button: 'flashButton', setting: 'visualFeedback', name: 'visualFeedbackEnabled', toast: 'Optical Feedback ', states: ['On', 'Off'],
          hints: ['Disable visual feedback', 'Enable visual feedback'] },
        { button: 'editButton', setting: 'editMode', name: 'editModeEnabled', toast: 'Edit ', states: ['Activated', 'Deactivated'],
          hints: ['Disable control editing', 'Enable control editing'], showsPressed: true },
    ];

    const backgroundNames = { standard: 'Blue', dark: 'Grey', black: 'Black' };
    const backgroundHints = { standard: 'Use dark gray background', dark: 'Use black background', black: 'Use standard background' };

    function nextBackgroundMode(mode) {
        return backgroundModes[(backgroundModes.indexOf(mode) + 1) % backgroundModes.length];
    }

    /** The full-screen button: hidden in a hosting app, which has the whole screen anyway. */
    class FullScreenToggle {
        constructor({ button, hosted, status }) {
            Object.assign(this, { button, status });
            button.hidden = hosted;
            this.render();

            const followChange = () => requestAnimationFrame(() => this.render());
            document.addEventListener('fullscreenchange', followChange);
            document.addEventListener('webkitfullscreenchange', followChange);
        }

        static isActive() {
            return Boolean(document.fullscreenElement || document.webkitFullscreenElement);
        }

        render() {
            const active = FullScreenToggle.isActive();
            this.button.classList.toggle('is-active', active);
            this.button.setAttribute('aria-label', active ? 'Exit full screen' : 'Enter full screen');
            this.button.title = active ? 'Exit full screen' : 'Full screen';
        }

        async toggle() {
            if (FullScreenToggle.isActive()) {
                const exit = document.exitFullscreen || document.webkitExitFullscreen;

                if (typeof exit !== 'function')
                    return;

                try {
                    await exit.call(document);
                } catch (error) {
                    this.status.reportUserError('Could not exit full screen');
                    return;
                }

                this.status.showToast('Full Screen Deactivated');
                return;
            }

            const root = document.documentElement;
            const enter = root.requestFullscreen || root.webkitRequestFullscreen;

            if (typeof enter !== 'function') {
                this.status.reportUserError('Use your browser full-screen command');
                return;
            }

            try {
                await enter.call(root);
            } catch (error) {
                this.status.reportUserError('Full screen was blocked by the browser');
                return;
            }

            this.status.showToast('Full Screen Activated');
        }
    }

    /**
     * The program's page settings: fetches them (the feedback state), keeps the page's copies in
     * the page state, shows them (the background, the edit-mode indicator, the panel's buttons),
     * and runs the settings panel that changes them.
     *
     * A change takes effect on the page's copy when it is tapped, so a second tap before the
     * program answers sends the opposite value again; the requests go out one after another in
     * tap order. A failed change puts back the program's value, unless a later tap of the same
     * setting is still on its way. Feedback states asked for before a change, or while one is on
     * its way, bring feedback values but leave the settings alone.
     */
    class PageSettings {
        constructor({ state, requests, status, controlFeedback, elements }) {
            Object.assign(this, { state, requests, status, controlFeedback, elements });
            this.programValues = state.snapshot();
            this.changesOnTheirWay = 0;
            this.settingsVersion = 0;
            this.requestChain = Promise.resolve();
            this.fullScreen = new FullScreenToggle({ button: elements.fullScreenButton, hosted: state.get('hosted'), status });

            elements.body.setAttribute('data-background-mode', state.get('backgroundMode'));
            state.subscribe('backgroundMode', (mode) => elements.body.setAttribute('data-background-mode', mode));
            state.subscribe('editModeEnabled', (enabled) => {
                elements.editModeIndicator.hidden = !enabled;
            });
            state.subscribe('bridgeUnavailable', (unavailable) => {
                elements.settingsButton.disabled = unavailable;

                if (unavailable)
                    this.closePanel();
            });

            this.wirePanel();

            for (const name of ['backgroundMode', 'layoutMode'].concat(settingSwitches.map((entry) => entry.name)))
                state.subscribe(name, () => this.renderPanel());

            this.renderPanel();
        }

        wirePanel() {
            const { settingsButton, settingsOverlay } = this.elements;
            settingsButton.addEventListener('click', () => (settingsOverlay.hidden ? this.openPanel() : this.closePanel()));
            settingsOverlay.addEventListener('click', (event) => {
                if (event.target === settingsOverlay)
                    this.closePanel();
            });

            const act = (button, action) => button.addEventListener('click', () => {
                this.closePanel();
                action();
            });

            for (const entry of settingSwitches)
                act(this.elements[entry.button], () => this.toggleSwitch(entry));

            act(this.elements.backgroundButton, () => this.cycleBackground());
            act(this.elements.layoutButton, () => this.toggleLayout());
            act(this.elements.fullScreenButton, () => this.fullScreen.toggle());
        }

        openPanel() {
            this.elements.settingsOverlay.hidden = false;
            this.elements.settingsButton.classList.add('is-active');
            this.elements.settingsButton.setAttribute('aria-expanded', 'true');
        }

        closePanel() {
            this.elements.settingsOverlay.hidden = true;
            this.elements.settingsButton.classList.remove('is-active');
            this.elements.settingsButton.setAttribute('aria-expanded', 'false');
        }

        renderPanel() {
            for (const entry of settingSwitches) {
                const on = this.state.get(entry.name) === true;
                const button = this.elements[entry.button];
                button.classList.toggle('is-active', on);
                button.title = on ? entry.hints[0] : entry.hints[1];

                if (entry.showsPressed)
                    button.setAttribute('aria-pressed', on ? 'true' : 'false');
            }

            const fill = this.state.get('layoutMode') === 'fill';
            const layoutButton = this.elements.layoutButton;
            layoutButton.classList.toggle('is-active', fill);
            layoutButton.title = fill ? 'Switch to 16:10' : 'Switch to stretch';
            layoutButton.setAttribute('aria-label', fill ? 'Use 16:10 layout' : 'Use stretch layout');

            this.elements.backgroundButton.title = backgroundHints[this.state.get('backgroundMode')];
        }

        /**
         * Sets the page's copy at once and sends the change after those tapped before it. Resolves
         * when its request has been answered (and, when asked, the feedback state read again).
         */
        changeSetting({ name, value, send, successText, failureText, refreshAfterwards }) {
            this.state.set(name, value);
            this.changesOnTheirWay += 1;
            this.settingsVersion += 1;

            const run = async () => {
                let succeeded = false;

                try {
                    succeeded = (await send()).ok;
                } catch (error) {
                    succeeded = false;
                }

                this.changesOnTheirWay -= 1;

                if (succeeded) {
                    this.programValues[name] = value;

                    if (successText)
                        this.status.showToast(successText);
                } else {
                    if (this.changesOnTheirWay === 0)
                        this.state.set(name, this.programValues[name]);

                    this.status.reportUserError(failureText);
                }

                return succeeded;
            };

            const result = this.requestChain.then(run);
            this.requestChain = result;

            return result.then((succeeded) => (succeeded && refreshAfterwards ? this.refreshFeedbackState() : undefined));
        }

        updateInterfaceSetting(name, value, body, successText) {
            return this.changeSetting({
                name,
                value,
                send: () => this.requests.postJson('/api/interface-settings', body),
                successText,
                failureText: 'Could not change interface setting',
                refreshAfterwards: true,
            });
        }

        toggleSwitch(entry) {
            const enabled = this.state.get(entry.name) !== true;
            return this.updateInterfaceSetting(entry.name, enabled, { setting: entry.setting, enabled }, entry.toast + entry.states[enabled ? 0 : 1]);
        }

        toggleLayout() {
            const mode = this.state.get('layoutMode') === 'fit' ? 'fill' : 'fit';
            return this.updateInterfaceSetting('layoutMode', mode, { setting: 'layout', mode }, mode === 'fill' ? 'Stretch Layout Activated' : '16:10 Layout Activated');
        }

        cycleBackground() {
            const mode = nextBackgroundMode(this.state.get('backgroundMode'));
            return this.changeSetting({
                name: 'backgroundMode',
                value: mode,
                send: () => this.requests.postJson('/api/background', { mode }),
                successText: 'Background ' + backgroundNames[mode],
                failureText: 'Could not change background',
                refreshAfterwards: false,
            });
        }

        applyFeedbackState(reply, requestedVersion = this.settingsVersion) {
            if (requestedVersion === this.settingsVersion && this.changesOnTheirWay === 0) {
                const settings = settingsFromFeedbackState(reply, this.state.get('globalColorIntensity'));
                Object.assign(this.programValues, settings);
                this.state.update(settings);
            }

            this.controlFeedback.applyValues(reply.values);
        }

        async refreshFeedbackState() {
            const version = this.settingsVersion;

            try {
                const response = await this.requests.fetchWithTimeout('/api/feedback-state', {}, stateRequestTimeoutMs);

                if (!response.ok)
                    return;

                const reply = await PageRequests.readJsonObject(response);

                if (reply !== null)
                    this.applyFeedbackState(reply, version);
            } catch (error) {
                // The next poll tries again.
            }
        }
    }

    // Layout -------------------------------------------------------------------------------------

    /**
     * Scales the 1600 x 1000 canvas to the window by the layout mode and computes the geometry
     * that the style sheet cannot: the arranger panel, the tempo bar's height, the upper
     * workspace and the places of the mode and settings buttons.
     */
    class PageLayout {
        constructor({ state, elements, controlById }) {
            Object.assign(this, { state, elements, controlById });
            this.transform = layoutTransform(state.get('layoutMode'), window.innerWidth, window.innerHeight);

            state.subscribe('layoutMode', () => this.run());
            window.addEventListener('resize', () => this.run());
            document.addEventListener('fullscreenchange', () => requestAnimationFrame(() => this.run()));
            document.addEventListener('webkitfullscreenchange', () => requestAnimationFrame(() => this.run()));
        }

        run() {
            this.updateVerticalLayout();
            this.matchTempoBarHeight();
            this.updateArrangerGeometry();
            this.updateTopGridGeometry();
        }

        updateVerticalLayout() {
            const layoutMode = this.state.get('layoutMode');
            const transform = layoutTransform(layoutMode, window.innerWidth, window.innerHeight);
            const canvas = this.elements.canvas;
            this.transform = transform;
            canvas.style.transform = 'translate(' + transform.left + 'px, ' + transform.top + 'px) scale(' + transform.scaleX + ', ' + transform.scaleY + ')';
            canvas.style.setProperty('--knob-scale-y', String(transform.knobScaleY));
            this.elements.body.setAttribute('data-layout-mode', layoutMode);
        }

        /** An element's box in canvas pixels, including the transforms inside the canvas. */
        canvasBox(element) {
            const origin = this.elements.canvas.getBoundingClientRect();
            const rect = element.getBoundingClientRect();
            const scaleX = this.transform.scaleX || 1;
            const scaleY = this.transform.scaleY || 1;
            const left = (rect.left - origin.left) / scaleX;
            const top = (rect.top - origin.top) / scaleY;
            const width = rect.width / scaleX;
            const height = rect.height / scaleY;
            return { left, top, width, height, right: left + width, bottom: top + height };
        }

        static isRendered(element) {
            return element !== null && element.getClientRects().length > 0;
        }

        updateArrangerGeometry() {
            const canvas = this.elements.canvas;
            const mainOne = this.controlById('control-51');

            if (!PageLayout.isRendered(mainOne) || mainOne.offsetWidth === 0)
                return;

            const offsets = arrangerOffsets(mainOne.offsetWidth);
            canvas.style.setProperty('--lower-section-bottom', offsets.lowerSectionBottom + 'px');
            canvas.style.setProperty('--fill-row-shift', offsets.fillRowShift + 'px');
            canvas.style.setProperty('--arranger-side-shift', offsets.sideGroupShift + 'px');

            // Centre Intro 1 between the Main and Fill rows, whatever the rounding of the moves above.
            const introRect = this.controlById('control-43').getBoundingClientRect();
            const mainRect = mainOne.getBoundingClientRect();
            const fillRect = this.controlById('control-46').getBoundingClientRect();
            const wantedCentre = ((mainRect.top + mainRect.height / 2) + (fillRect.top + fillRect.height / 2)) / 2;
            const difference = (wantedCentre - (introRect.top + introRect.height / 2)) / (this.transform.scaleY || 1);
            canvas.style.setProperty('--arranger-side-shift', (offsets.sideGroupShift + difference) + 'px');
        }

        matchTempoBarHeight() {
            const firstControlButton = document.querySelector('.control-button');

            if (!PageLayout.isRendered(firstControlButton) || firstControlButton.offsetHeight === 0)
                return;

            const height = firstControlButton.offsetHeight + 16;
            this.elements.canvas.style.setProperty('--tempo-bar-height', height + 'px');
            this.elements.canvas.style.setProperty('--tempo-lock-width', (height * 16 / 9) + 'px');
        }

        static centreButtonOn(button, centreX, width) {
            button.style.width = width + 'px';
            button.style.left = (centreX - width / 2) + 'px';
        }

        updateTopGridGeometry() {
            const { canvas, upperWorkspace, mixerButton, browsersButton, settingsButton, editModeIndicator } = this.elements;
            const mainPage = upperWorkspace.querySelector('.top-workspace');
            const tempoBar = document.getElementById('tempo-bar');
            const mainOne = this.controlById('control-51');
            const firstRightPlaybackButton = document.querySelector('.playback-group-right .control-button');

            if (![mainPage, tempoBar, mainOne, firstRightPlaybackButton].every(PageLayout.isRendered))
                return;

            const gap = Math.max(0, this.canvasBox(mainOne).top - this.canvasBox(tempoBar).bottom);
            const playbackTop = this.canvasBox(firstRightPlaybackButton).top;
            const targetBottom = playbackTop - gap;
            const mainPageTop = this.canvasBox(mainPage).top;
            const gridSize = topGridSize(targetBottom, mainPageTop);

            canvas.style.setProperty('--top-grid-size', gridSize + 'px');
            canvas.style.setProperty('--upper-workspace-height', Math.max(432, playbackTop - mainPageTop - 12) + 'px');
            canvas.style.setProperty('--mixer-lowering', Math.max(0, (gridSize - 420) / 2) + 'px');

            const firstUserButton = document.querySelector('.user-button');
            const leftBank = document.getElementById('left-bank');
            canvas.style.setProperty('--fader-cap-width', firstUserButton.offsetWidth + 'px');
            canvas.style.setProperty('--middle-panel-height', leftBank.offsetHeight + 'px');

            const box = (id) => this.canvasBox(this.controlById(id));
            const introTwo = box('control-44');
            const introThree = box('control-45');
            const endingOne = box('control-55');
            const endingTwo = box('control-56');
            const endingThree = box('control-57');
            PageLayout.centreButtonOn(mixerButton, (introTwo.right + introThree.left) / 2, introTwo.width);
            PageLayout.centreButtonOn(browsersButton, (endingOne.right + endingTwo.left) / 2, endingOne.width);
            settingsButton.style.left = ((endingThree.left + endingThree.right) / 2 - settingsButton.offsetWidth / 2) + 'px';
            editModeIndicator.style.left = (endingThree.left - 8) + 'px';
        }
    }

    // Upper workspace pages ----------------------------------------------------------------------

    /** Shows the mixer, main or browsers page of the upper workspace, and the mode buttons that switch them. */
    class WorkspaceNavigation {
        constructor({ state, track, mixerButton, browsersButton }) {
            Object.assign(this, { state, track, mixerButton, browsersButton });

            state.subscribe('upperWorkspacePage', (page) => this.render(page));
            state.subscribe('bridgeUnavailable', (unavailable) => {
                mixerButton.disabled = unavailable;
                browsersButton.disabled = unavailable;
            });

            mixerButton.addEventListener('click', () => this.toggle('mixer'));
            browsersButton.addEventListener('click', () => this.toggle('browsers'));
            document.addEventListener('keydown', (event) => {
                // Escape in an open dialog closes that dialog only.
                if (event.key === 'Escape' && document.querySelector('dialog[open]') === null)
                    this.setUpperWorkspacePage('main');
            });
        }

        /** The only way to change the page; other values than "mixer", "main" and "browsers" are ignored. */
        setUpperWorkspacePage(page) {
            if (upperWorkspacePages.includes(page))
                this.state.set('upperWorkspacePage', page);
        }

        /** A mode button goes to its page, or back to the main page when its page is shown. */
        toggle(page) {
            this.setUpperWorkspacePage(this.state.get('upperWorkspacePage') === page ? 'main' : page);
        }

        render(page) {
            const index = upperWorkspacePages.indexOf(page);
            this.track.style.transform = 'translateX(' + (-index * 100 / 3) + '%)';

            for (const element of this.track.querySelectorAll('.upper-page'))
                element.classList.toggle('is-visible', element.getAttribute('data-page') === page);

            this.mixerButton.classList.toggle('is-active', page === 'mixer');
            this.mixerButton.setAttribute('aria-pressed', page === 'mixer' ? 'true' : 'false');
            this.browsersButton.classList.toggle('is-active', page === 'browsers');
            this.browsersButton.setAttribute('aria-pressed', page === 'browsers' ? 'true' : 'false');
        }
    }

    // Touch gestures -----------------------------------------------------------------------------

    /**
     * Decides, for touches in the upper workspace, whether two fingers are playing controls or
     * swiping to another page. It sees every touch before the controls do. While two fingers
     * are undecided or swiping it holds their pointers, so that the controls wait; a control
     * that takes a pointer for a drag claims it and so makes the gesture local.
     */
    class UpperGestureArbiter {
        constructor({ region, onNavigationStart, onSwipeEnd }) {
            Object.assign(this, { region, onNavigationStart, onSwipeEnd });
            this.pointers = new Map();
            this.claimed = new Set();
            this.mode = 'idle';
            this.candidate = null;
            this.startCentreX = 0;
            this.latestCentreX = 0;
        }

        listen(target) {
            target.addEventListener('pointerdown', (event) => this.handlePointerDown(event), true);
            target.addEventListener('pointermove', (event) => this.handlePointerMove(event), true);
            target.addEventListener('pointerup', (event) => this.handlePointerUp(event), true);
            target.addEventListener('pointercancel', (event) => this.handlePointerCancel(event), true);
            target.addEventListener('touchmove', (event) => {
                if (this.mode === 'navigation' && event.cancelable)
                    event.preventDefault();
            }, { capture: true, passive: false });
        }

        /** The pointer is one of two fingers that may still become a page swipe, or are one. */
        shouldHoldLocal(pointerId) {
            return (this.mode === 'candidate' || this.mode === 'navigation') && this.pointers.has(pointerId);
        }

        isNavigationActive() {
            return this.mode === 'navigation';
        }

        claimLocal(pointerId) {
            this.claimed.add(pointerId);

            if (this.mode === 'candidate')
                this.mode = 'local';
        }

        handlePointerDown(event) {
            if (event.pointerType !== 'touch' || !this.region.contains(event.target))
                return;

            const onButton = typeof event.target.closest === 'function' && event.target.closest('.user-button, .control-button') !== null;
            this.pointers.set(event.pointerId, { startX: event.clientX, startY: event.clientY, x: event.clientX, y: event.clientY, onButton });

            if (this.mode === 'navigation')
                return;

            if (this.pointers.size === 2) {
                this.candidate = Array.from(this.pointers.keys());
                this.startCentreX = this.centreX();
                this.latestCentreX = this.startCentreX;
                this.mode = this.candidate.some((pointerId) => this.claimed.has(pointerId)) ? 'local' : 'candidate';
            } else if (this.pointers.size > 2) {
                this.mode = 'local';
            }
        }

        centreX() {
            const records = Array.from(this.pointers.values());
            return records.reduce((sum, record) => sum + record.x, 0) / records.length;
        }

        /** The start centre moved by the mean of the fingers' travel, so a finger lifted mid-swipe does not jump it. */
        travelledCentreX() {
            const records = Array.from(this.pointers.values());
            return this.startCentreX + records.reduce((sum, record) => sum + record.x - record.startX, 0) / records.length;
        }

        handlePointerMove(event) {
            const record = this.pointers.get(event.pointerId);

            if (record === undefined)
                return;

            record.x = event.clientX;
            record.y = event.clientY;

            if (this.mode === 'navigation') {
                this.latestCentreX = this.travelledCentreX();
                event.preventDefault();
                return;
            }

            if (this.mode !== 'candidate' || this.pointers.size !== 2)
                return;

            const [first, second] = this.candidate.map((pointerId) => this.pointers.get(pointerId));

            if (first === undefined || second === undefined)
                return;

            const movement = (finger) => ({ dx: finger.x - finger.startX, dy: finger.y - finger.startY });
            const decision = classifyTwoFingerMove(movement(first), movement(second), first.onButton && second.onButton);

            if (decision === 'navigation')
                this.beginNavigation(event);
            else if (decision === 'local')
                this.mode = 'local';
        }

        beginNavigation(event) {
            this.latestCentreX = this.travelledCentreX();
            this.mode = 'navigation';
            event.preventDefault();
            this.onNavigationStart();
        }

        handlePointerUp(event) {
            if (!this.pointers.delete(event.pointerId))
                return;

            this.claimed.delete(event.pointerId);

            if (this.mode !== 'navigation') {
                if (this.pointers.size < 2)
                    this.becomeIdle();
                return;
            }

            if (this.pointers.size > 0)
                return;

            const travel = this.latestCentreX - this.startCentreX;
            this.reset();
            this.onSwipeEnd(travel);
        }

        handlePointerCancel(event) {
            if (!this.pointers.delete(event.pointerId))
                return;

            this.claimed.delete(event.pointerId);

            if (this.pointers.size === 0)
                this.reset();
            else if (this.mode !== 'navigation' && this.pointers.size < 2)
                this.becomeIdle();
        }

        becomeIdle() {
            this.mode = 'idle';
            this.candidate = null;
        }

        reset() {
            this.becomeIdle();
            this.pointers.clear();
            this.claimed.clear();
        }
    }

    /**
     * Inside a hosting app or in full screen, a touch that begins at the very top or bottom of
     * the screen is the system's own gesture (the status bar, the home indicator): it is kept
     * from every control for its whole life, and so is the click the browser makes of it.
     */
    class EdgeGuard {
        constructor({ isActive }) {
            this.isActive = isActive;
            this.guardedPointers = new Set();
            this.guardedTouches = new Set();
            this.recentTargets = [];
        }

        static swallow(event) {
            event.stopImmediatePropagation();
        }

        listen(target) {
            const options = { capture: true, passive: false };
            target.addEventListener('pointerdown', (event) => this.handlePointerDown(event), options);

            for (const type of ['pointermove', 'pointerup', 'pointercancel'])
                target.addEventListener(type, (event) => this.handlePointerEvent(event), options);

            target.addEventListener('touchstart', (event) => this.handleTouchStart(event), options);

            for (const type of ['touchmove', 'touchend', 'touchcancel'])
                target.addEventListener(type, (event) => this.handleTouchEvent(event), options);

            target.addEventListener('click', (event) => this.handleClick(event), options);
        }

        remember(element) {
            if (element !== null && typeof element === 'object')
                this.recentTargets.push({ element, time: performance.now() });
        }

        handlePointerDown(event) {
            if (event.pointerType !== 'touch' || !this.isActive() || !isAtScreenEdge(event.clientY, window.innerHeight))
                return;

            this.guardedPointers.add(event.pointerId);
            this.remember(event.target);
            EdgeGuard.swallow(event);
        }

        handlePointerEvent(event) {
            if (!this.guardedPointers.has(event.pointerId))
                return;

            if (event.type !== 'pointermove') {
                this.guardedPointers.delete(event.pointerId);
                this.remember(event.target);
            }

            EdgeGuard.swallow(event);
        }

        handleTouchStart(event) {
            const touches = Array.from(event.changedTouches);

            if (!this.isActive() || touches.length === 0)
                return;

            for (const touch of touches) {
                if (isAtScreenEdge(touch.clientY, window.innerHeight))
                    this.guardedTouches.add(touch.identifier);
            }

            if (touches.every((touch) => this.guardedTouches.has(touch.identifier)))
                EdgeGuard.swallow(event);
        }

        handleTouchEvent(event) {
            const touches = Array.from(event.changedTouches);
            const guarded = touches.length > 0 && touches.every((touch) => this.guardedTouches.has(touch.identifier));

            if (event.type !== 'touchmove')
                touches.forEach((touch) => this.guardedTouches.delete(touch.identifier));

            if (!guarded)
                return;

            if (event.type !== 'touchmove')
                this.remember(event.target);

            EdgeGuard.swallow(event);
        }

        /** The click that a swallowed touch would make, on its element or one inside or around it. */
        handleClick(event) {
            const now = performance.now();
            this.recentTargets = this.recentTargets.filter((entry) => now - entry.time <= edgeGuardClickMs);
            const clicked = event.target;

            const related = this.recentTargets.some(({ element }) => element === clicked
                || (typeof element.contains === 'function' && element.contains(clicked))
                || (clicked !== null && typeof clicked.contains === 'function' && clicked.contains(element)));

            if (!related)
                return;

            event.preventDefault();
            EdgeGuard.swallow(event);
        }
    }

    // The arranger -------------------------------------------------------------------------------

    const browserSupport = CorvantaTomberBrowserSupport;
    const browserPageSlideMs = 420;
    const browserPageSettleMs = 430;
    const browserPageEasing = 'cubic-bezier(0.22, 0.78, 0.2, 1)';
    const browserClickPauseMs = 500;
    const browserSwipePauseMs = 460;
    const browserNavigationPauseMs = 500;
    const browserFolderWaitSteps = 16;
    const browserFolderWaitMs = 80;
    const browserChangeTimeoutMs = 1800;
    function delay(milliseconds) {
        return new Promise((resolve) => setTimeout(resolve, milliseconds));
    }

    /** A folder's or a browser's icon; the style sheet draws it. */
    function browserIcon(kind) {
        const icon = document.createElement('span');
        icon.className = 'tomber-entry-icon';
        icon.setAttribute('data-icon', kind);
        icon.setAttribute('aria-hidden', 'true');
        return icon;
    }

    function makeElement(tag, className, text) {
        const element = document.createElement(tag);
        element.className = className;

        if (text !== undefined)
            element.textContent = text;

        return element;
    }

    /**
     * One browser panel: shows the folder of the browser assigned to its slot as pages of ten
     * entries, follows one-finger swipes (pages across, the parent folder downwards), animates
     * page and folder changes, and hands activations to its owner. While it animates or is being
     * dragged, redraws wait until it is idle again.
     */
    class TomberBrowserPanel {
        constructor({ section, slot, owner }) {
            Object.assign(this, { section, slot, owner });
            this.list = section.querySelector('.tomber-browser-list');
            this.track = makeElement('div', 'tomber-browser-track');
            this.list.replaceChildren(this.track);
            this.hasPagination = slot !== 2;
            this.bar = null;
            this.cover = makeElement('div', 'tomber-browser-unavailable', 'Tomber unavailable');
            this.cover.hidden = true;
            section.appendChild(this.cover);

            if (this.hasPagination) {
                this.bar = makeElement('nav', 'tomber-browser-pagination');
                this.bar.setAttribute('aria-label', 'Pages');
                section.appendChild(this.bar);
            }

            this.forget();
            this.animating = false;
            this.dragging = false;
            this.redrawPending = false;
            this.animationCounter = 0;
            this.swipe = null;
            this.activationPauseUntil = -Infinity;
            this.clickPauseUntil = -Infinity;
            this.attachSwipeHandling();
        }

        /** Forgets what was drawn, so that the next drawing starts afresh on page 1. */
        forget() {
            this.browser = null;
            this.folder = null;
            this.page = 0;
            this.pageCount = 1;
            this.activePath = '';
            this.signature = null;
            this.paginationSignature = null;
            this.items = [];
            this.viewportWidth = 0;
        }

        isIdle() {
            return !this.animating && !this.dragging;
        }

        setUnavailable(unavailable) {
            this.cover.hidden = !unavailable;
        }

        render(force = false) {
            const latest = this.owner.latestTomberBrowserState;

            if (latest === null)
                return;

            if (!force && !this.isIdle()) {
                this.redrawPending = true;
                return;
            }

            const browser = this.owner.assignedBrowser(this.slot);
            const data = browserSupport.browserData(latest, browser);
            const signature = JSON.stringify([browser, data]);

            if (!force && signature === this.signature)
                return;

            this.redrawPending = false;

            if (browser !== this.browser || data.currentDirectory !== this.folder)
                this.page = 0;

            this.browser = browser;
            this.folder = data.currentDirectory;
            this.activePath = data.activePath;
            this.signature = signature;
            this.viewportWidth = this.list.offsetWidth;
            this.items = browserSupport.sortItems(data.items);
            this.pageCount = browserSupport.pageCount(this.items.length);
            this.page = browserSupport.clampPage(this.page, this.pageCount);
            this.section.setAttribute('data-browser', browser);

            this.track.replaceChildren(...browserSupport.splitIntoPages(this.items).map((pageItems, pageIndex) => this.buildPage(pageItems, pageIndex)));
            this.showPage(false);
            this.renderPagination();
        }

        /** A redraw that waited for an animation or a drag. */
        runPendingRedraw() {
            if (this.redrawPending && this.isIdle())
                this.render();
        }

        buildPage(pageItems, pageIndex) {
            const page = makeElement('div', 'tomber-browser-page');

            pageItems.forEach((item, indexOnPage) => {
                const number = pageIndex * browserSupport.itemsPerPage + indexOnPage + 1;
                const entry = makeElement('button', 'tomber-browser-entry' + (item.directory ? ' is-folder' : ''));
                const place = browserSupport.gridPlace(indexOnPage);
                entry.type = 'button';
                entry.style.gridColumn = String(place.column);
                entry.style.gridRow = String(place.row);
                entry.setAttribute('aria-label', (item.directory ? 'Open ' : 'Select ') + item.path);
                entry.tomberItem = item;
                entry.append(makeElement('span', 'tomber-entry-number', String(number)),
                             browserIcon(item.directory ? 'folder' : this.browser),
                             makeElement('span', 'tomber-entry-name', browserSupport.displayName(item.path, item.directory)));
                page.appendChild(entry);
            });

            this.updateMarksIn(page);
            return page;
        }

        /** The selected and pending marks, without drawing the entries again. */
        updateMarks() {
            this.updateMarksIn(this.track);
        }

        updateMarksIn(root) {
            const pending = this.browser === 'styles' ? this.owner.pendingTomberStyleSelection : null;

            for (const entry of root.querySelectorAll('.tomber-browser-entry')) {
                const item = entry.tomberItem;
                const selected = !item.directory && browserSupport.isSelected(item.path, this.activePath);
                entry.classList.toggle('is-selected', selected);
                entry.classList.toggle('is-pending', !item.directory && pending !== null && pending.path === item.path);

                if (selected)
                    entry.setAttribute('aria-current', 'true');
                else
                    entry.removeAttribute('aria-current');
            }
        }

        setTrackOffset(pageOffsetX, pixelsX, pixelsY, durationMs) {
            this.track.style.transition = durationMs > 0 ? 'transform ' + durationMs + 'ms ' + browserPageEasing : 'none';
            this.track.style.transform = 'translateX(' + (-pageOffsetX * 100) + '%) translate(' + pixelsX + 'px, ' + pixelsY + 'px)';
        }

        showPage(animated) {
            this.setTrackOffset(this.page, 0, 0, animated ? browserPageSlideMs : 0);
        }

        renderPagination() {
            if (this.bar === null)
                return;

            const signature = JSON.stringify([this.browser, this.folder, this.pageCount, this.page]);

            if (!browserSupport.shouldRenderPagination(this.paginationSignature, signature))
                return;

            this.paginationSignature = signature;
            const group = browserSupport.paginationGroup(this.page, this.pageCount);
            const button = (text, className, disabled, action) => {
                const element = makeElement('button', 'tomber-page-button ' + className, text);
                element.type = 'button';
                element.disabled = disabled;
                element.addEventListener('click', action);
                return element;
            };

            const pageButtons = group.pages.map((pageIndex) => {
                const element = button('Page ' + (pageIndex + 1), 'tomber-page-number', false, () => this.choosePage(pageIndex));
                element.classList.toggle('is-current', pageIndex === this.page);

                if (pageIndex === this.page)
                    element.setAttribute('aria-current', 'page');

                return element;
            });

            const chooser = document.createElement('select');
            chooser.className = 'tomber-browser-select';
            chooser.setAttribute('aria-label', 'Browser shown in this panel');
            chooser.title = 'Browser shown in this panel';

            browserSupport.names.forEach((name, index) => {
                const option = document.createElement('option');
                option.value = name;
                option.textContent = browserSupport.labels[index];
                option.selected = name === this.browser;
                chooser.appendChild(option);
            });

            chooser.addEventListener('change', () => {
                this.owner.haptic();
                this.owner.setTomberPanelAssignment(this.slot, chooser.value);
            });

            this.bar.replaceChildren(
                button('BACK', 'tomber-back', browserSupport.isTopFolder(this.folder), () => this.moveTomberPanelToParent()),
                button('PREV', 'tomber-previous', group.previous === null, () => this.choosePage(group.previous)),
                ...pageButtons,
                button('NEXT', 'tomber-next', group.next === null, () => this.choosePage(group.next)),
                chooser);
        }

        choosePage(pageIndex) {
            if (pageIndex === null || pageIndex === this.page)
                return;

            this.owner.haptic();
            this.moveTomberPanelToPage(pageIndex, true);
        }

        /** Starts an animation; the returned token tells whether a newer one began meanwhile. */
        beginAnimation() {
            this.animating = true;
            this.section.classList.add('is-animating');
            this.animationCounter += 1;
            return this.animationCounter;
        }

        endAnimation(token) {
            if (token !== this.animationCounter)
                return;

            this.animating = false;
            this.section.classList.remove('is-animating');
            this.runPendingRedraw();
        }

        moveTomberPanelToPage(pageIndex, animated) {
            this.page = browserSupport.clampPage(pageIndex, this.pageCount);
            this.showPage(animated);
            this.renderPagination();

            if (!animated) {
                this.runPendingRedraw();
                return;
            }

            const token = this.beginAnimation();
            setTimeout(() => this.endAnimation(token), browserPageSettleMs);
        }

        /** A copy of the page shown, laid over the list while the real one changes. */
        makeGhost() {
            const shown = this.track.children[this.page];
            const ghost = makeElement('div', 'tomber-browser-ghost');
            ghost.setAttribute('aria-hidden', 'true');
            ghost.inert = true;

            if (shown)
                ghost.appendChild(shown.cloneNode(true));

            this.list.appendChild(ghost);
            this.track.style.visibility = 'hidden';
            return ghost;
        }

        restoreAfterFailedMove(ghost, token) {
            ghost.remove();
            this.track.style.visibility = '';
            this.showPage(true);
            this.endAnimation(token);
        }

        async moveTomberPanelIntoFolder(path) {
            const token = this.beginAnimation();
            const ghost = this.makeGhost();
            ghost.animate([{ transform: 'scale(1)' }, { transform: 'scale(1.6)' }], { duration: 300, easing: 'ease-out', fill: 'forwards' });
            ghost.animate([{ opacity: 1 }, { opacity: 0 }], { duration: 200, fill: 'forwards' });

            if (!(await this.owner.setTomberBrowserPath(this.browser, path))) {
                this.restoreAfterFailedMove(ghost, token);
                return;
            }

            this.owner.haptic();
            this.render(true);
            this.track.style.visibility = '';
            this.track.animate([{ scale: '0.82' }, { scale: '1' }], { duration: 300, easing: 'ease-out' });
            this.track.animate([{ opacity: 0 }, { opacity: 1 }], { duration: 220 });

            setTimeout(() => {
                ghost.remove();
                this.endAnimation(token);
            }, 330);
        }

        async moveTomberPanelToParent() {
            const parent = browserSupport.parentPath(this.folder);

            if (parent === null || this.animating) {
                this.showPage(true);
                return;
            }

            const token = this.beginAnimation();
            const started = performance.now();
            const ghost = this.makeGhost();
            ghost.animate([{ translate: '0 0' }, { translate: '0 100%' }], { duration: browserPageSlideMs, easing: browserPageEasing, fill: 'forwards' });
            ghost.animate([{ opacity: 1 }, { opacity: 0 }], { duration: 1000, fill: 'forwards' });

            if (!(await this.owner.setTomberBrowserPath(this.browser, parent))) {
                this.restoreAfterFailedMove(ghost, token);
                return;
            }

            this.owner.haptic();
            this.render(true);
            this.track.style.visibility = '';
            const remainingMs = Math.max(180, browserPageSlideMs - (performance.now() - started));
            this.track.animate([{ translate: '0 -100%' }, { translate: '0 0' }], { duration: remainingMs, easing: browserPageEasing });

            setTimeout(() => {
                ghost.remove();
                this.endAnimation(token);
            }, remainingMs);
        }

        /** A click, Enter or Space on an entry, or a tap that the swipe handling recognised. */
        activateEntry(entry) {
            if (this.animating || performance.now() < this.activationPauseUntil || !entry.isConnected)
                return;

            const item = entry.tomberItem;

            if (item.directory)
                this.moveTomberPanelIntoFolder(item.path);
            else
                this.owner.activateFile(this.browser, item.path);
        }

        // Swipes -----------------------------------------------------------------------------------

        attachSwipeHandling() {
            const list = this.list;

            list.addEventListener('click', (event) => {
                const entry = event.target.closest('.tomber-browser-entry');

                if (entry === null || !list.contains(entry))
                    return;

                // The click that follows a tap the swipe handling took already.
                if (performance.now() < this.clickPauseUntil)
                    return;

                this.activateEntry(entry);
            });

            list.addEventListener('pointerdown', (event) => this.handlePointerDown(event));
            list.addEventListener('pointermove', (event) => this.handlePointerMove(event));
            list.addEventListener('pointerup', (event) => this.handlePointerEnd(event, false));
            list.addEventListener('pointercancel', (event) => this.handlePointerEnd(event, true));
            list.addEventListener('lostpointercapture', (event) => this.handlePointerEnd(event, true));
            window.addEventListener('corvanta-global-navigation-start', () => this.handleNavigationStart());
        }

        /** Screen pixels per canvas pixel, so that swipe distances mean the same on every screen. */
        screenScale() {
            const width = this.list.offsetWidth;
            const height = this.list.offsetHeight;
            const box = this.list.getBoundingClientRect();
            return { x: width > 0 ? box.width / width : 1, y: height > 0 ? box.height / height : 1 };
        }

        handlePointerDown(event) {
            if (event.pointerType === 'mouse' && event.button !== 0)
                return;

            // A second finger is not a swipe: the drag ends where it is.
            if (this.swipe !== null) {
                this.endDrag();
                return;
            }

            const entry = event.target.closest('.tomber-browser-entry');
            this.swipe = {
                pointerId: event.pointerId,
                pointerType: event.pointerType,
                startX: event.clientX,
                startY: event.clientY,
                dx: 0,
                dy: 0,
                axis: null,
                scale: this.screenScale(),
                entry,
            };
            this.dragging = true;

            try {
                this.list.setPointerCapture(event.pointerId);
            } catch (error) {
                // The pointer may already be gone; its release still ends the swipe.
            }
        }

        handlePointerMove(event) {
            const swipe = this.swipe;

            if (swipe === null || event.pointerId !== swipe.pointerId)
                return;

            swipe.dx = (event.clientX - swipe.startX) / swipe.scale.x;
            swipe.dy = (event.clientY - swipe.startY) / swipe.scale.y;

            if (swipe.axis === null)
                swipe.axis = browserSupport.swipeAxis(swipe.dx, swipe.dy);

            if (swipe.axis === null || this.animating)
                return;

            const limits = {
                atFirstPage: this.page === 0,
                atLastPage: this.page >= this.pageCount - 1,
                atTopFolder: browserSupport.isTopFolder(this.folder),
            };

            if (swipe.axis === 'across')
                this.setTrackOffset(this.page, browserSupport.swipeOffset('across', swipe.dx, limits), 0, 0);
            else
                this.setTrackOffset(this.page, 0, browserSupport.swipeOffset('vertical', swipe.dy, limits), 0);
        }

        handlePointerEnd(event, cancelled) {
            const swipe = this.swipe;

            if (swipe === null || event.pointerId !== swipe.pointerId)
                return;

            this.swipe = null;
            this.dragging = false;
            const outcome = cancelled ? 'snap' : browserSupport.swipeOutcome(swipe.axis, swipe.dx, swipe.dy);

            if (outcome === 'tap') {
                this.showPage(false);

                if (swipe.entry !== null) {
                    this.clickPauseUntil = performance.now() + browserClickPauseMs;
                    this.activateEntry(swipe.entry);
                }

                this.runPendingRedraw();
                return;
            }

            this.activationPauseUntil = performance.now() + browserSwipePauseMs;
            this.clickPauseUntil = performance.now() + browserClickPauseMs;

            if (this.animating) {
                this.runPendingRedraw();
                return;
            }

            this.finishSwipe(outcome);
        }

        finishSwipe(outcome) {
            const pageStep = { next: 1, previous: -1 }[outcome];

            if (pageStep !== undefined) {
                const target = browserSupport.clampPage(this.page + pageStep, this.pageCount);

                if (target !== this.page)
                    this.owner.haptic();

                this.moveTomberPanelToPage(target, true);
                return;
            }

            if (outcome === 'parent') {
                this.moveTomberPanelToParent();
                return;
            }

            if (outcome === 'up') {
                this.owner.haptic();

                if (this.slot === 2)
                    this.owner.openMiddleBrowserChooser();
            }

            this.moveTomberPanelToPage(this.page, true);
        }

        /** Ends a drag without acting on it. */
        endDrag() {
            if (this.swipe === null)
                return;

            try {
                this.list.releasePointerCapture(this.swipe.pointerId);
            } catch (error) {
                // Not captured any more.
            }

            this.swipe = null;
            this.dragging = false;
            this.clickPauseUntil = performance.now() + browserClickPauseMs;
            this.moveTomberPanelToPage(this.page, true);
        }

        /** A two-finger page swipe of the upper workspace takes over from a panel drag. */
        handleNavigationStart() {
            this.endDrag();
            this.activationPauseUntil = performance.now() + browserNavigationPauseMs;
        }
    }

    /**
     * The chooser in the middle panel: one button per browser; the one shown in the middle panel
     * is marked. Choosing one, a click on its background, Escape or leaving the main page closes it.
     */
    class MiddleBrowserChooser {
        constructor({ element, onChoose }) {
            Object.assign(this, { element, onChoose });
            this.touchHandledUntil = -Infinity;
            this.touchStart = null;
            this.buttons = browserSupport.names.map((name, index) => {
                const button = makeElement('button', 'middle-browser-choice', browserSupport.labels[index]);
                button.type = 'button';
                button.setAttribute('data-browser', name);
                button.prepend(browserIcon(name));
                return button;
            });
            element.replaceChildren(...this.buttons);
            element.setAttribute('role', 'dialog');
            element.setAttribute('aria-label', 'Browser shown in the middle panel');

            element.addEventListener('click', (event) => {
                if (performance.now() >= this.touchHandledUntil)
                    this.actOn(event.target);
            });

            element.addEventListener('pointerdown', (event) => {
                if (event.pointerType === 'touch')
                    this.touchStart = { pointerId: event.pointerId, x: event.clientX, y: event.clientY };
            });

            element.addEventListener('pointerup', (event) => {
                const start = this.touchStart;

                if (start === null || start.pointerId !== event.pointerId)
                    return;

                this.touchStart = null;
                this.touchHandledUntil = performance.now() + browserClickPauseMs;
                const scale = element.offsetWidth > 0 ? element.getBoundingClientRect().width / element.offsetWidth : 1;
                const travel = Math.hypot(event.clientX - start.x, event.clientY - start.y) / scale;

                if (travel > browserSupport.swipeStartTravel)
                    return;

                this.actOn(event.target);
            });

            element.addEventListener('pointercancel', () => {
                this.touchStart = null;
            });

            // Escape closes the chooser before it reaches the page's own Escape (back to the main page).
            window.addEventListener('keydown', (event) => {
                if (event.key === 'Escape' && this.isOpen() && document.querySelector('dialog[open]') === null) {
                    event.stopPropagation();
                    this.close();
                }
            }, true);
        }

        /** A press on a choice chooses it; one on the chooser's background closes it. */
        actOn(target) {
            const choice = target.closest('.middle-browser-choice');

            if (choice !== null)
                this.choose(choice.getAttribute('data-browser'));
            else if (target === this.element)
                this.close();
        }

        isOpen() {
            return !this.element.hidden;
        }

        open(current) {
            this.mark(current);
            this.element.hidden = false;
        }

        close() {
            this.element.hidden = true;
        }

        mark(current) {
            for (const button of this.buttons) {
                const chosen = button.getAttribute('data-browser') === current;
                button.classList.toggle('is-current', chosen);
                button.setAttribute('aria-pressed', chosen ? 'true' : 'false');
            }
        }

        choose(name) {
            this.close();
            this.onChoose(name);
        }
    }

    /**
     * What the page shows of the arranger: its browsers in three panels (two on the browsers
     * page, one in the middle of the main page), its tempo in the tempo bar, and its names for
     * the style memories, pads and bank memories on user buttons 9 to 32.
     */
    class TomberBrowsers {
        constructor({ state, requests, effects, editor, saveAssignments, tempoOutputs, panelSections, chooserElement }) {
            Object.assign(this, { state, requests, effects, editor, saveAssignments, tempoOutputs });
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

        /** Opens a folder of a browser; true once the arranger shows it. */
        async setTomberBrowserPath(browser, path) {
            let response;

            try {
                response = await this.requests.postJson('/api/tomber-browser-path', { browser, path }, browserChangeTimeoutMs);
            } catch (error) {
                return false;
            }

            if (!response.ok)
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

        /** A file of one of the four browsers: a style stays marked pending until the arranger reports a new active style. */
        async activateFile(browser, path) {
            if (!browserSupport.names.includes(browser))
                return;

            if (browser === 'styles') {
                const latest = this.latestTomberBrowserState || {};
                const revision = Number(latest.stylesFeedbackRevision);
                this.pendingTomberStyleSelection = { path, revision: Number.isFinite(revision) ? revision : 0 };
                this.panels.forEach((panel) => panel.updateMarks());
            }

            try {
                const response = await this.requests.postJson('/api/tomber-activate', { browser, path }, browserChangeTimeoutMs);

                if (response.ok && await this.applyChangeReply(response, browser))
                    this.haptic();
            } catch (error) {
                // The panel stays as it was.
            }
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

    // Connection mode ----------------------------------------------------------------------------

    /**
     * The program's connection mode (Wi-Fi or the USB surface) as the page learns it: the
     * transport, the app's Wi-Fi flag, the status text, and the overlay that covers a browser
     * page while the program listens to the USB surface only.
     */
    class ConnectionMode {
        constructor({ state, requests, status, hostingApp, connection, webMidiOverlay }) {
            Object.assign(this, { state, requests, status, hostingApp, connection });
            // Replies requested before the latest mode change are ignored.
            this.connectionModeVersion = 0;
            // The mode whose text the status label shows; another status text stays until the mode changes.
            this.shownTransport = null;
            this.refusalRefresh = null;
            this.lastRefusalRefreshTime = -Infinity;

            state.subscribe('activeMidiTransport', (transport) => {
                webMidiOverlay.hidden = !(!state.get('hosted') && transport === 'usb');
            });
        }

        applyActiveConnection(activeConnection) {
            const transport = activeConnection === 'usb' ? 'usb' : 'wifi';
            const hosted = this.state.get('hosted');
            this.state.set('activeMidiTransport', transport);
            this.hostingApp.setWifiMidiActive(transport === 'wifi');

            if (transport !== this.shownTransport) {
                this.shownTransport = transport;
                this.status.setStatusText(transport === 'usb' ? this.state.get('nativeUsbStatus') : 'Wi-Fi MIDI');
            }

            if (hosted && transport === 'wifi')
                this.connection.connect();
        }

        /** Applies a connection-state reply unless the mode was changed after it was requested. */
        applyConnectionStateReply(reply, requestedVersion) {
            if (reply === null || reply.ok !== true || requestedVersion !== this.connectionModeVersion)
                return;

            this.applyActiveConnection(reply.activeConnection);
        }

        /**
         * After a refused command the mode is asked again, since the usual cause is a switch to
         * the USB surface; a drag that is refused at every frame asks at most once a second.
         */
        refreshAfterRefusal() {
            const now = performance.now();

            if (this.refusalRefresh !== null || now - this.lastRefusalRefreshTime < refusalRefreshIntervalMs)
                return;

            this.lastRefusalRefreshTime = now;
            this.refusalRefresh = this.refreshConnectionMode().finally(() => {
                this.refusalRefresh = null;
            });
        }

        async refreshConnectionMode() {
            const version = this.connectionModeVersion;

            try {
                const response = await this.requests.fetchWithTimeout('/api/connection-state', {}, stateRequestTimeoutMs);

                if (response.ok)
                    this.applyConnectionStateReply(await PageRequests.readJsonObject(response), version);
            } catch (error) {
                // The next check or socket open asks again.
            }
        }
    }

    // Availability of the program ----------------------------------------------------------------

    /**
     * Whether the program can be reached: after three failed checks in a row with no open socket
     * the page is marked unavailable and covered; any successful check or socket open restores it.
     */
    class BridgeAvailability {
        constructor({ state, requests, connection, connectionMode, overlay }) {
            Object.assign(this, { state, requests, connection, connectionMode });
            this.consecutiveBridgeAvailabilityFailures = 0;
            this.availabilityCheck = null;

            state.subscribe('bridgeUnavailable', (unavailable) => {
                overlay.hidden = !unavailable;
            });
        }

        restoreAvailability() {
            this.consecutiveBridgeAvailabilityFailures = 0;
            this.state.set('bridgeUnavailable', false);
        }

        countAvailabilityFailure() {
            this.consecutiveBridgeAvailabilityFailures += 1;

            if (this.consecutiveBridgeAvailabilityFailures >= bridgeFailureThreshold && !this.connection.isOpen())
                this.state.set('bridgeUnavailable', true);
        }

        /** At most one check runs; a caller meanwhile shares it. A reachable program also brings the connection mode. */
        checkBridgeAvailability() {
            if (this.availabilityCheck !== null)
                return this.availabilityCheck;

            const version = this.connectionMode.connectionModeVersion;

            this.availabilityCheck = (async () => {
                let response = null;

                try {
                    response = await this.requests.fetchWithTimeout('/api/connection-state', {}, stateRequestTimeoutMs);
                } catch (error) {
                    response = null;
                }

                if (response === null || !response.ok) {
                    this.countAvailabilityFailure();
                    return false;
                }

                this.restoreAvailability();
                this.connectionMode.applyConnectionStateReply(await PageRequests.readJsonObject(response), version);

                if (!this.state.get('nativeTransportInUse'))
                    this.connection.connect();

                return true;
            })().finally(() => {
                this.availabilityCheck = null;
            });

            return this.availabilityCheck;
        }
    }

    // Messages from the program ------------------------------------------------------------------

    /** Hands what arrives over the WebSocket to the unit it concerns. */
    class ProgramMessages {
        constructor({ controlFeedback, tomberBrowsers, status, connectionMode, onNativeSession }) {
            Object.assign(this, { controlFeedback, tomberBrowsers, status, connectionMode, onNativeSession });
        }

        handleSocketMessage(data) {
            const message = parseSocketMessage(data);

            if (message === null)
                return;

            if (message.type === 'midi-feedback-changed') {
                this.controlFeedback.applyById(message.id, message.velocity);
                return;
            }

            if (message.type === 'tomber-state-changed') {
                this.tomberBrowsers.handleStateChanged(message);
                return;
            }

            // A push of a kind this page does not know is not an answer to one of its commands.
            if (typeof message.type === 'string')
                return;

            // The program counts the hosting app's session now, and learns its USB link afresh.
            if (message.nativeSession === true) {
                this.onNativeSession();
                return;
            }

            if (message.ok !== true) {
                this.status.reportUserError('MIDI output unavailable');
                this.connectionMode.refreshAfterRefusal();
            }
        }
    }

    // Page lifecycle -----------------------------------------------------------------------------

    /**
     * The two polls, and what happens when the page is hidden, shown again, or the device's
     * network comes and goes.
     */
    class PageLifecycle {
        constructor({ state, connection, requests, configurationClient, settings, connectionMode, availability, udpPath, releaseControls }) {
            Object.assign(this, { state, connection, requests, configurationClient, settings, connectionMode, availability, udpPath, releaseControls });
            this.feedbackPoll = createPoll(feedbackPollMs, () => settings.refreshFeedbackState());
            this.availabilityPoll = createPoll(availabilityPollMs, () => availability.checkBridgeAvailability());
        }

        startPolling() {
            this.feedbackPoll.start();
            this.availabilityPoll.start();
        }

        stopPolling() {
            this.feedbackPoll.stop();
            this.availabilityPoll.stop();
        }

        handlePageHide() {
            // Every sounding note ends while the socket is still there: the program holds no note for a page that left.
            this.releaseControls();
            this.stopPolling();
            this.udpPath.clear();
            this.connection.suspend();
            this.requests.abortAll();
            this.configurationClient.abortAll();
        }

        /**
         * After the page comes back (back/forward cache, or visible again) the connection and both
         * polls resume. A hosted page reconnects on its USB link too: the program counts the app's
         * session by its socket.
         */
        resumeAfterHide() {
            this.connection.resume();
            this.startPolling();

            if (this.connection.isIdle())
                this.connection.connect();
        }

        listen() {
            window.addEventListener('pagehide', () => this.handlePageHide());

            window.addEventListener('pageshow', (event) => {
                if (!event.persisted)
                    return;

                this.resumeAfterHide();
                this.settings.refreshFeedbackState();
                this.connectionMode.refreshConnectionMode();
            });

            document.addEventListener('visibilitychange', () => {
                if (document.visibilityState !== 'visible')
                    return;

                this.connection.resume();

                if (!this.state.get('hosted')) {
                    this.connection.close();
                    this.connection.connect();
                }

                this.resumeAfterHide();
            });

            window.addEventListener('online', () => this.handleNetworkOnline());
            window.addEventListener('offline', () => this.availability.checkBridgeAvailability());
        }

        /** The device's network is back (the browser says so, or the hosting app): reconnect at once. */
        handleNetworkOnline() {
            if (this.state.get('nativeTransportInUse'))
                return;

            this.connection.close();
            this.connection.connect();
            this.availability.checkBridgeAvailability();
        }
    }

    // The running page ---------------------------------------------------------------------------

    /** Builds the page's units around one page state, wires them together and starts the page. */
    function start() {
        const element = (id) => document.getElementById(id);
        const body = document.body;
        const upperWorkspace = element('top-workspace-swipe-region');

        const state = createPageState(isHostingApp(window.CorvantaNativeMidi));
        state.publishOnGlobal(window, publishedStateNames());

        const status = new StatusDisplay(state, element('connection-status'), element('settings-toast'));
        const requests = new PageRequests();
        const dialogs = new PageDialogs({
            messageDialog: element('message-dialog'),
            messageText: element('message-dialog-text'),
            messageOk: element('message-dialog-ok'),
            confirmationDialog: element('confirmation-dialog'),
            confirmationText: element('confirmation-dialog-text'),
            cancelButton: element('confirmation-dialog-cancel'),
            continueButton: element('confirmation-dialog-continue'),
        });
        const hostingApp = new HostingAppBridge(window.CorvantaNativeMidi, state, status);
        const effects = new FeedbackEffects(state, document.querySelector('.control-surface'), hostingApp);

        // The socket calls back only after connect(), when every unit below exists.
        const connection = new MidiConnection({
            onOpen: () => {
                availability.restoreAvailability();
                hostingApp.registerSession(connection);
                connectionMode.refreshConnectionMode();
                settings.refreshFeedbackState();
                tomberBrowsers.refreshTomberBrowsers();
            },
            onClose: () => {
                if (!state.get('hosted'))
                    availability.checkBridgeAvailability();
            },
            onMessage: (data) => programMessages.handleSocketMessage(data),
        });

        const midiEventSessionId = makeMidiEventSessionId(window.crypto, Date.now(), Math.random());
        const udpPath = new UdpMidiPath({
            sendDatagram: (message) => hostingApp.sendWifiMidi(message),
            sendOverSocket: (message) => connection.send(JSON.stringify(message)),
            isSocketOpen: () => connection.isOpen(),
        });
        const sender = new MidiSender({ state, connection, hostingApp, udpPath, effects, nextMidiEventId: createMidiEventIdSource(midiEventSessionId) });

        const configurationClient = new ControlConfigurationClient();
        const editor = new ControlButtonEditor(Object.assign(sender.controlCallbacks(), {
            isEditEnabled: () => state.get('editModeEnabled'),
        }), {
            onError: (text) => status.reportUserError(text),
            onConfirm: (text) => dialogs.confirm(text),
            configurationClient,
        });

        const controlFeedback = new ControlFeedback(state, editor);
        const settings = new PageSettings({
            state,
            requests,
            status,
            controlFeedback,
            elements: {
                body,
                editModeIndicator: element('edit-mode-indicator'),
                settingsButton: element('settings-button'),
                settingsOverlay: element('settings-overlay'),
                backgroundButton: element('background-mode-button'),
                momentumButton: element('momentum-mode-button'),
                slowFadersButton: element('slow-mode-button'),
                hapticButton: element('haptic-feedback-button'),
                flashButton: element('visual-feedback-button'),
                editButton: element('edit-mode-button'),
                layoutButton: element('layout-mode-button'),
                fullScreenButton: element('fullscreen-button'),
            },
        });
        const layout = new PageLayout({
            state,
            controlById: (id) => editor.getControl(id),
            elements: {
                body,
                canvas: element('layout-canvas'),
                upperWorkspace,
                mixerButton: element('mixer-mode-button'),
                browsersButton: element('browsers-mode-button'),
                settingsButton: element('settings-button'),
                editModeIndicator: element('edit-mode-indicator'),
            },
        });
        const navigation = new WorkspaceNavigation({
            state,
            track: upperWorkspace.querySelector('.upper-workspace-track'),
            mixerButton: element('mixer-mode-button'),
            browsersButton: element('browsers-mode-button'),
        });
        const tomberBrowsers = new TomberBrowsers({
            state,
            requests,
            effects,
            editor,
            saveAssignments: (assignments) => settings.updateInterfaceSetting('tomberPanelAssignments', assignments, { setting: 'tomberPanels', assignments }),
            tempoOutputs: [element('tempo-value-left'), element('tempo-value-right')],
            panelSections: Array.from(document.querySelectorAll('.tomber-browser-panel')),
            chooserElement: element('middle-browser-chooser'),
        });
        const connectionMode = new ConnectionMode({ state, requests, status, hostingApp, connection, webMidiOverlay: element('web-midi-overlay') });
        const availability = new BridgeAvailability({ state, requests, connection, connectionMode, overlay: element('bridge-unavailable-overlay') });
        const usbState = createNativeUsbStateReporter({ requests, hostingApp, state, connectionMode, refreshFeedbackState: () => settings.refreshFeedbackState() });
        const programMessages = new ProgramMessages({ controlFeedback, tomberBrowsers, status, connectionMode, onNativeSession: () => usbState.reportNativeUsbMidiState() });
        const lifecycle = new PageLifecycle({
            state,
            connection,
            requests,
            configurationClient,
            settings,
            connectionMode,
            availability,
            udpPath,
            releaseControls: () => {
                editor.releaseAllPresses();
                sender.releasePressNotesNow();
            },
        });
        lifecycle.listen();
        new ConnectionModeSwitch({
            label: element('connection-status'),
            state,
            requests,
            dialogs,
            hostingApp,
            usbState,
            connectionMode,
            refreshFeedbackState: () => settings.refreshFeedbackState(),
        });

        // The edge guard listens first, so that a swallowed touch reaches neither the gestures nor the controls.
        new EdgeGuard({ isActive: () => state.get('hosted') || FullScreenToggle.isActive() }).listen(window);
        const arbiter = new UpperGestureArbiter({
            region: upperWorkspace,
            onNavigationStart: () => window.dispatchEvent(new CustomEvent('corvanta-global-navigation-start')),
            onSwipeEnd: (travel) => {
                const page = pageAfterSwipe(state.get('upperWorkspacePage'), travel);

                if (page !== state.get('upperWorkspacePage')) {
                    navigation.setUpperWorkspacePage(page);
                    effects.requestHapticFeedback();
                }
            },
        });
        arbiter.listen(window);
        state.set('upperGestureArbiter', arbiter);

        // Start-up: the surface shows once the configurations and the first settings have arrived.
        layout.run();
        connection.connect();
        const configurationLoad = editor.initialise(document);
        layout.run();
        installHostingAppFunctions(window, {
            acknowledgeUdpMidi: (eventId) => udpPath.acknowledge(eventId),
            receiveNativeMidi: (channel, note, velocity) => editor.applyMidiFeedback(channel, note, velocity),
            setNativeMidiStatus: (text, connected) => {
                state.set('nativeUsbStatus', text);

                if (state.get('nativeTransportInUse'))
                    status.setStatusText(text);

                usbState.reportNativeUsbMidiState(connected);
            },
            networkAvailable: () => lifecycle.handleNetworkOnline(),
            networkUnavailable: () => availability.checkBridgeAvailability(),
        });
        const firstFeedbackState = settings.refreshFeedbackState();
        connectionMode.refreshConnectionMode();
        lifecycle.startPolling();

        Promise.allSettled([configurationLoad, firstFeedbackState]).then(() => {
            body.classList.add('corvanta-ready');
            layout.run();
        });

        return {
            state,
            editor,
            dialogs,
            setUpperWorkspacePage: (page) => navigation.setUpperWorkspacePage(page),
            updateVerticalLayout: () => layout.updateVerticalLayout(),
            updateArrangerGeometry: () => layout.updateArrangerGeometry(),
            matchTempoBarHeight: () => layout.matchTempoBarHeight(),
            updateTopGridGeometry: () => layout.updateTopGridGeometry(),
            sendControlNote: (configuration, pressed, control) => sender.sendControlNote(configuration, pressed, control),
            sendControlChange: (configuration, value, control) => sender.sendControlChange(configuration, value, control),
            sendRelativeChange: (configuration, delta, control) => sender.sendRelativeChange(configuration, delta, control),
            dispatchRelativeChange: (configuration, delta, control) => sender.dispatchRelativeChange(configuration, delta, control),
            sendMomentaryPressNote: (configuration, control) => sender.sendMomentaryPressNote(configuration, control),
            pressTempoLock: (control) => sender.pressTempoLock(control),
            requestHapticFeedback: () => effects.requestHapticFeedback(),
            refreshFeedbackState: () => settings.refreshFeedbackState(),
            showMidiSendFeedback: (control) => effects.showMidiSendFeedback(control),
            applyTomberTempo: (tempoBpm, tomberAvailable) => tomberBrowsers.applyTomberTempo(tempoBpm, tomberAvailable),
            refreshTomberBrowsers: () => tomberBrowsers.refreshTomberBrowsers(),
            applyTomberPanelAssignments: (assignments) => state.set('tomberPanelAssignments', CorvantaTomberBrowserSupport.normaliseAssignments(assignments)),
        };
    }

    return {
        nextReconnectDelay,
        makeMidiEventSessionId,
        createMidiEventIdSource,
        queueKey,
        mergeControlChange,
        mergeRelativeChange,
        noteMessage,
        controlChangeMessage,
        relativeChangeMessage,
        tempoDisplayText,
        momentaryPressNoteNumber,
        parseSocketMessage,
        layoutTransform,
        topGridSize,
        settingsFromFeedbackState,
        classifyTwoFingerMove,
        pageAfterSwipe,
        isAtScreenEdge,
        nextBackgroundMode,
        isHostingApp,
        appMidiNumber,
        wifiMidiArguments,
        midiLaneKey,
        createPoll,
        PageState,
        createPageState,
        publishedStateNames,
        PageRequests,
        StatusDisplay,
        PageDialogs,
        HostingAppBridge,
        UdpMidiPath,
        LatestStateReporter,
        installHostingAppFunctions,
        createNativeUsbStateReporter,
        ConnectionModeSwitch,
        FeedbackEffects,
        MidiConnection,
        MidiSender,
        ControlFeedback,
        PageSettings,
        PageLayout,
        WorkspaceNavigation,
        UpperGestureArbiter,
        EdgeGuard,
        FullScreenToggle,
        TomberBrowserPanel,
        MiddleBrowserChooser,
        TomberBrowsers,
        ConnectionMode,
        BridgeAvailability,
        ProgramMessages,
        PageLifecycle,
        start,
    };
})();

globalThis.CorvantaPage = CorvantaPage;

if (typeof module === 'object' && module.exports)
    module.exports = CorvantaPage;
else if (typeof document !== 'undefined')
    globalThis.corvantaPage = CorvantaPage.start();

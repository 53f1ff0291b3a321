'use strict';

/**
 * The control page: lays out the surface, keeps one WebSocket to the program, turns control
 * events into MIDI commands, applies what the program pushes and polls its state over HTTP.
 * The pure parts are exported so that they can be tested without a browser.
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

    // The running page ---------------------------------------------------------------------------

    function start() {
        const body = document.body;
        const surface = document.querySelector('.control-surface');
        const canvas = document.getElementById('layout-canvas');
        const upperWorkspace = document.getElementById('top-workspace-swipe-region');
        const upperTrack = upperWorkspace.querySelector('.upper-workspace-track');
        const statusLabel = document.getElementById('connection-status');
        const toast = document.getElementById('settings-toast');
        const settingsOverlay = document.getElementById('settings-overlay');
        const settingsButton = document.getElementById('settings-button');
        const mixerButton = document.getElementById('mixer-mode-button');
        const browsersButton = document.getElementById('browsers-mode-button');
        const editModeIndicator = document.getElementById('edit-mode-indicator');
        const webMidiOverlay = document.getElementById('web-midi-overlay');
        const bridgeUnavailableOverlay = document.getElementById('bridge-unavailable-overlay');
        const tempoOutputs = [document.getElementById('tempo-value-left'), document.getElementById('tempo-value-right')];

        const nativeMidi = window.CorvantaNativeMidi;
        const isNativeMidi = nativeMidi !== null && typeof nativeMidi === 'object' && typeof nativeMidi.sendNote === 'function';

        const state = {
            activeMidiTransport: isNativeMidi ? 'usb' : 'wifi',
            nativeUsbStatus: 'USB MIDI',
            socket: null,
            reconnectTimer: 0,
            reconnectDelayMs: initialReconnectDelayMs,
            consecutiveBridgeAvailabilityFailures: 0,
            bridgeUnavailable: false,
            availabilityCheck: null,
            queuedControlChanges: new Map(),
            queuedRelativeChanges: new Map(),
            midiFlushTimer: 0,
            connectionModeVersion: 0,
            trackedFetches: new Set(),
            pageHidden: false,
            layoutMode: 'fill',
            layout: layoutTransform('fill', window.innerWidth, window.innerHeight),
            upperWorkspacePage: 'main',
            editModeEnabled: false,
            backgroundMode: 'standard',
            tomberPanelAssignments: CorvantaTomberBrowserSupport.defaultAssignments.slice(),
            lastHapticTime: -Infinity,
            flashEndTimer: 0,
            flashFrame: 0,
            toastTimer: 0,
        };

        const midiEventSessionId = makeMidiEventSessionId(window.crypto, Date.now(), Math.random());
        const nextMidiEventId = createMidiEventIdSource(midiEventSessionId);

        // Page-wide settings that the other scripts read, before the program's first answer.
        window.corvantaGlobalColorIntensity = 100;
        window.corvantaHapticIntensity = 50;
        window.corvantaHapticFeedbackEnabled = true;
        window.corvantaVisualFeedbackIntensity = undefined;
        window.corvantaVisualFeedbackLengthMs = undefined;
        window.corvantaVisualFeedbackEnabled = false;
        window.corvantaVisualFeedbackButtons = false;
        window.corvantaVisualFeedbackKnobs = false;
        window.corvantaVisualFeedbackFaders = false;
        window.corvantaVisualFeedbackBar = false;
        window.corvantaFaderSensitivity = 0.5;
        window.corvantaMomentumEnabled = true;

        // Status texts and the toast ---------------------------------------------------------------

        function setStatusText(text) {
            statusLabel.textContent = text;
        }

        function showToast(text) {
            toast.textContent = text;
            toast.hidden = false;
            clearTimeout(state.toastTimer);
            state.toastTimer = setTimeout(() => {
                state.toastTimer = 0;
                toast.hidden = true;
            }, toastDurationMs);
        }

        /** In a browser page the status label is hidden, so an error of the user's action also goes to the toast. */
        function reportUserError(text) {
            setStatusText(text);

            if (!isNativeMidi)
                showToast(text);
        }

        // Requests -------------------------------------------------------------------------------

        async function fetchWithTimeout(url, options = {}, timeoutMs = defaultRequestTimeoutMs) {
            const controller = new AbortController();
            const timer = setTimeout(() => controller.abort(), timeoutMs);
            state.trackedFetches.add(controller);

            const requestOptions = Object.assign({}, options, { signal: controller.signal });

            if (!requestOptions.method || requestOptions.method === 'GET')
                requestOptions.cache = 'no-store';

            try {
                return await fetch(url, requestOptions);
            } finally {
                clearTimeout(timer);
                state.trackedFetches.delete(controller);
            }
        }

        async function readJsonObject(response) {
            try {
                const reply = await response.json();
                return reply !== null && typeof reply === 'object' && !Array.isArray(reply) ? reply : null;
            } catch (error) {
                return null;
            }
        }

        function abortTrackedFetches() {
            for (const controller of state.trackedFetches)
                controller.abort();

            state.trackedFetches.clear();
        }

        // Controls -------------------------------------------------------------------------------

        const configurationClient = new ControlConfigurationClient();
        const editor = new ControlButtonEditor({
            onNoteStart: (configuration, control) => sendControlNote(configuration, true, control),
            onNoteEnd: (configuration, control) => sendControlNote(configuration, false, control),
            onControlChange: (configuration, value, control) => sendControlChange(configuration, value, control),
            onRelativeChange: (configuration, steps, control) => sendRelativeChange(configuration, steps, control),
            onTempoStep: (configuration, step, control) => dispatchRelativeChange(configuration, step, control),
            onPressNote: (configuration, control) => sendMomentaryPressNote(configuration, control),
            onTempoLockToggle: (configuration, control) => pressTempoLock(control),
            isEditEnabled: () => state.editModeEnabled,
        }, {
            onError: reportUserError,
            configurationClient,
        });

        // Sending --------------------------------------------------------------------------------

        function isNativeTransportInUse() {
            return isNativeMidi && state.activeMidiTransport === 'usb';
        }

        function isSocketOpen() {
            return state.socket !== null && state.socket.readyState === WebSocket.OPEN;
        }

        function canAttemptRemoteCommand() {
            return isSocketOpen();
        }

        function afterControlMessageSent(control) {
            showMidiSendFeedback(control);
            requestHapticFeedback();
        }

        function reportNativeSendFailure() {
            const appStatus = typeof nativeMidi.getUsbMidiStatus === 'function' ? nativeMidi.getUsbMidiStatus() : '';
            state.nativeUsbStatus = typeof appStatus === 'string' && appStatus !== '' ? appStatus : 'USB MIDI \u00b7 Send failed';
            setStatusText(state.nativeUsbStatus);
        }

        function sendThroughHostingApp(method, channel, number, value, control, pulse) {
            const result = nativeMidi[method](channel, number, value);

            if (result === false) {
                reportNativeSendFailure();
                return;
            }

            if (pulse)
                afterControlMessageSent(control);
        }

        /** Adds the event identifier and sends; true when the message left the page. */
        function sendRemoteMidiMessage(message) {
            message.eventId = nextMidiEventId();

            if (!isSocketOpen())
                return false;

            state.socket.send(JSON.stringify(message));
            return true;
        }

        function sendControlNote(configuration, pressed, control) {
            if (isNativeTransportInUse()) {
                sendThroughHostingApp('sendNote', configuration.midiChannel, configuration.messageNumber, pressed === true, control, pressed === true);
                return;
            }

            const sent = sendRemoteMidiMessage(noteMessage(configuration, pressed));

            if (sent && pressed === true)
                afterControlMessageSent(control);
        }

        function scheduleMidiFlush() {
            if (state.midiFlushTimer === 0)
                state.midiFlushTimer = setTimeout(flushQueuedMidiMessages, displayFrameMs);
        }

        function sendControlChange(configuration, value, control) {
            if (isNativeTransportInUse()) {
                sendThroughHostingApp('sendControlChange', configuration.midiChannel, configuration.messageNumber, value, control, true);
                return;
            }

            if (!canAttemptRemoteCommand())
                return;

            mergeControlChange(state.queuedControlChanges, configuration, value, control);
            scheduleMidiFlush();
        }

        function dispatchRelativeChange(configuration, delta, control) {
            if (isNativeTransportInUse()) {
                sendThroughHostingApp('sendRelativeControlChange', configuration.midiChannel, configuration.messageNumber, delta, control, true);
                return;
            }

            if (!canAttemptRemoteCommand())
                return;

            mergeRelativeChange(state.queuedRelativeChanges, configuration, delta, control);
            scheduleMidiFlush();
        }

        function sendRelativeChange(configuration, delta, control) {
            const isReversedTempoBar = control && control.getAttribute('data-control-id') === 'cc-control-7' && configuration.reverseDirection === true;
            dispatchRelativeChange(configuration, isReversedTempoBar ? -delta : delta, control);
        }

        function flushQueuedMidiMessages() {
            state.midiFlushTimer = 0;

            if (!canAttemptRemoteCommand()) {
                state.queuedControlChanges.clear();
                state.queuedRelativeChanges.clear();
                return;
            }

            // While the network is slow the values keep merging instead of piling up in the socket.
            if (state.socket.bufferedAmount > maximumBufferedBytes) {
                scheduleMidiFlush();
                return;
            }

            const controlChanges = Array.from(state.queuedControlChanges.values());
            state.queuedControlChanges.clear();

            for (const entry of controlChanges) {
                if (sendRemoteMidiMessage(controlChangeMessage(entry)))
                    afterControlMessageSent(entry.control);
            }

            const relativeChanges = Array.from(state.queuedRelativeChanges.values());
            state.queuedRelativeChanges.clear();

            for (const entry of relativeChanges) {
                if (entry.delta !== 0 && sendRemoteMidiMessage(relativeChangeMessage(entry)))
                    afterControlMessageSent(entry.control);
            }
        }

        function sendMomentaryPressNote(configuration, control) {
            const pressConfiguration = Object.assign({}, configuration, { messageNumber: momentaryPressNoteNumber(configuration) });
            sendControlNote(pressConfiguration, true, control);
            setTimeout(() => sendControlNote(pressConfiguration, false, control), 45);
        }

        function pressTempoLock(control) {
            sendMomentaryPressNote(control.controlConfiguration, control);
        }

        // Flash and haptic tick ------------------------------------------------------------------

        function isFlashOnFor(control) {
            if (window.corvantaVisualFeedbackEnabled !== true || !control)
                return false;

            switch (control.controlKind) {
                case 'tempo-bar': return window.corvantaVisualFeedbackBar === true;
                case 'knob': return window.corvantaVisualFeedbackKnobs === true;
                case 'fader': return window.corvantaVisualFeedbackFaders === true;
                default: return window.corvantaVisualFeedbackButtons === true;
            }
        }

        function showMidiSendFeedback(control) {
            if (!isFlashOnFor(control))
                return;

            const intensity = window.corvantaVisualFeedbackIntensity;
            const configuredLength = window.corvantaVisualFeedbackLengthMs;

            if (typeof intensity !== 'number' || !Number.isFinite(intensity) || typeof configuredLength !== 'number' || !Number.isFinite(configuredLength))
                return;

            const lengthMs = Math.max(configuredLength, 10);
            surface.style.setProperty('--midi-feedback-opacity', String(intensity / 100));
            surface.style.setProperty('--midi-feedback-duration', lengthMs + 'ms');

            clearTimeout(state.flashEndTimer);
            cancelAnimationFrame(state.flashFrame);
            state.flashEndTimer = 0;
            surface.classList.remove('is-midi-message-sent');

            state.flashFrame = requestAnimationFrame(() => {
                state.flashFrame = 0;
                surface.classList.add('is-midi-message-sent');
                state.flashEndTimer = setTimeout(() => {
                    state.flashEndTimer = 0;
                    surface.classList.remove('is-midi-message-sent');
                }, lengthMs);
            });
        }

        function requestHapticFeedback() {
            if (window.corvantaHapticFeedbackEnabled !== true)
                return;

            const now = performance.now();

            if (now - state.lastHapticTime < hapticIntervalMs)
                return;

            state.lastHapticTime = now;
            const configured = Number(window.corvantaHapticIntensity);

            if (isNativeTransportInUse()) {
                if (typeof nativeMidi.hapticTick === 'function')
                    nativeMidi.hapticTick(Math.round(Number.isFinite(configured) ? configured : 50));
                return;
            }

            const intensity = clamp(Number.isFinite(configured) ? configured : 50, 0, 100);

            // Before the first touch the browser refuses vibration anyway and complains in the console.
            const mayVibrate = !navigator.userActivation || navigator.userActivation.hasBeenActive;

            if (intensity > 0 && typeof navigator.vibrate === 'function' && mayVibrate)
                navigator.vibrate(Math.round(intensity * 0.3));
        }

        // Connection -----------------------------------------------------------------------------

        function socketUrl() {
            return 'ws://' + window.location.host + '/ws';
        }

        function detachSocketHandlers(socket) {
            socket.onopen = null;
            socket.onclose = null;
            socket.onerror = null;
            socket.onmessage = null;
        }

        function closeMidiSocket() {
            const socket = state.socket;

            if (socket === null)
                return;

            detachSocketHandlers(socket);
            state.socket = null;

            try {
                socket.close();
            } catch (error) {
                // Already closing.
            }
        }

        function scheduleReconnect() {
            clearTimeout(state.reconnectTimer);
            state.reconnectTimer = setTimeout(() => {
                state.reconnectTimer = 0;
                connect();
            }, state.reconnectDelayMs);
            state.reconnectDelayMs = nextReconnectDelay(state.reconnectDelayMs);
        }

        function connect() {
            // A reply that was already on its way when the page was hidden must not reopen the socket.
            if (state.pageHidden)
                return;

            const current = state.socket;

            if (current !== null && (current.readyState === WebSocket.OPEN || current.readyState === WebSocket.CONNECTING))
                return;

            let socket;

            try {
                socket = new WebSocket(socketUrl());
            } catch (error) {
                scheduleReconnect();
                return;
            }

            state.socket = socket;

            socket.onopen = () => {
                if (state.socket !== socket)
                    return;

                state.reconnectDelayMs = initialReconnectDelayMs;
                restoreAvailability();

                if (isNativeMidi)
                    socket.send(JSON.stringify({ action: 'native-session' }));

                refreshConnectionMode();
                refreshFeedbackState();
            };

            socket.onerror = () => {
                if (state.socket === socket)
                    socket.close();
            };

            socket.onclose = () => {
                if (state.socket !== socket)
                    return;

                state.socket = null;
                scheduleReconnect();

                if (!isNativeMidi)
                    checkBridgeAvailability();
            };

            socket.onmessage = (event) => {
                if (state.socket === socket)
                    handleSocketMessage(event.data);
            };
        }

        function handleSocketMessage(data) {
            const message = parseSocketMessage(data);

            if (message === null)
                return;

            if (message.type === 'midi-feedback-changed') {
                if (!isNativeTransportInUse() && typeof message.id === 'string')
                    editor.applyFeedback(message.id, message.velocity);
                return;
            }

            if (message.type === 'tomber-state-changed') {
                if (Object.prototype.hasOwnProperty.call(message, 'tempoBpm'))
                    applyTomberTempo(message.tempoBpm, true);
                return;
            }

            // A push of a kind this page does not know is not an answer to one of its commands.
            if (typeof message.type === 'string')
                return;

            if (message.nativeSession === true)
                return;

            if (message.ok !== true) {
                reportUserError('MIDI output unavailable');
                // The usual cause is a switch to the USB surface; learn it now rather than at the next check.
                refreshConnectionMode();
            }
        }

        // Availability and connection mode -------------------------------------------------------

        function setModeButtonsEnabled(enabled) {
            for (const button of [mixerButton, browsersButton, settingsButton])
                button.disabled = !enabled;
        }

        function closeSettingsPanel() {
            settingsOverlay.hidden = true;
            settingsButton.classList.remove('is-active');
            settingsButton.setAttribute('aria-expanded', 'false');
        }

        function markBridgeUnavailable() {
            if (state.bridgeUnavailable)
                return;

            state.bridgeUnavailable = true;
            statusLabel.disabled = true;
            statusLabel.hidden = true;
            setModeButtonsEnabled(false);
            closeSettingsPanel();
            bridgeUnavailableOverlay.hidden = false;
        }

        function restoreAvailability() {
            state.consecutiveBridgeAvailabilityFailures = 0;
            state.bridgeUnavailable = false;
            setModeButtonsEnabled(true);
            statusLabel.hidden = !isNativeMidi;
            statusLabel.disabled = !isNativeMidi;
            bridgeUnavailableOverlay.hidden = true;
        }

        function countAvailabilityFailure() {
            state.consecutiveBridgeAvailabilityFailures += 1;

            if (state.consecutiveBridgeAvailabilityFailures >= bridgeFailureThreshold && !isSocketOpen())
                markBridgeUnavailable();
        }

        function applyActiveConnection(activeConnection) {
            const transport = activeConnection === 'usb' ? 'usb' : 'wifi';
            state.activeMidiTransport = transport;

            if (isNativeMidi && typeof nativeMidi.setWifiMidiActive === 'function')
                nativeMidi.setWifiMidiActive(transport === 'wifi');

            setStatusText(transport === 'usb' ? state.nativeUsbStatus : 'Wi-Fi MIDI');
            webMidiOverlay.hidden = !(!isNativeMidi && transport === 'usb');

            if (isNativeMidi && transport === 'wifi')
                connect();
        }

        /** Applies a connection-state reply unless the mode was changed after it was requested. */
        function applyConnectionStateReply(reply, requestedVersion) {
            if (reply === null || reply.ok !== true || requestedVersion !== state.connectionModeVersion)
                return;

            applyActiveConnection(reply.activeConnection);
        }

        async function refreshConnectionMode() {
            const version = state.connectionModeVersion;

            try {
                const response = await fetchWithTimeout('/api/connection-state', {}, stateRequestTimeoutMs);

                if (response.ok)
                    applyConnectionStateReply(await readJsonObject(response), version);
            } catch (error) {
                // The next check or socket open asks again.
            }
        }

        function checkBridgeAvailability() {
            if (state.availabilityCheck !== null)
                return state.availabilityCheck;

            const version = state.connectionModeVersion;

            state.availabilityCheck = (async () => {
                let response = null;

                try {
                    response = await fetchWithTimeout('/api/connection-state', {}, stateRequestTimeoutMs);
                } catch (error) {
                    response = null;
                }

                if (response === null || !response.ok) {
                    countAvailabilityFailure();
                    return false;
                }

                restoreAvailability();
                applyConnectionStateReply(await readJsonObject(response), version);

                if (!isNativeTransportInUse())
                    connect();

                return true;
            })().finally(() => {
                state.availabilityCheck = null;
            });

            return state.availabilityCheck;
        }

        // Feedback state -------------------------------------------------------------------------

        function finiteNumberOr(value, fallback) {
            return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
        }

        function applyFeedbackState(reply) {
            const previousIntensity = window.corvantaGlobalColorIntensity;
            window.corvantaGlobalColorIntensity = finiteNumberOr(reply.globalColorIntensity, previousIntensity);
            window.corvantaHapticIntensity = finiteNumberOr(reply.hapticIntensity, 50);
            window.corvantaHapticFeedbackEnabled = reply.hapticFeedbackEnabled === true;
            window.corvantaVisualFeedbackIntensity = reply.visualFeedbackIntensity;
            window.corvantaVisualFeedbackLengthMs = reply.visualFeedbackLengthMs;
            window.corvantaVisualFeedbackButtons = reply.visualFeedbackButtons === true;
            window.corvantaVisualFeedbackKnobs = reply.visualFeedbackKnobs === true;
            window.corvantaVisualFeedbackFaders = reply.visualFeedbackFaders === true;
            window.corvantaVisualFeedbackBar = reply.visualFeedbackBar === true;
            window.corvantaVisualFeedbackEnabled = reply.visualFeedbackEnabled === true;

            state.backgroundMode = ['standard', 'dark', 'black'].includes(reply.backgroundMode) ? reply.backgroundMode : 'standard';
            body.setAttribute('data-background-mode', state.backgroundMode);

            window.corvantaFaderSensitivity = reply.slowFaders === true ? 0.5 : 1;
            window.corvantaMomentumEnabled = reply.momentumEnabled === true;

            state.editModeEnabled = reply.editModeEnabled === true;
            editModeIndicator.hidden = !state.editModeEnabled;

            state.tomberPanelAssignments = CorvantaTomberBrowserSupport.normaliseAssignments(reply.tomberPanelAssignments);

            const layoutMode = reply.layoutMode === 'fill' ? 'fill' : 'fit';

            if (layoutMode !== state.layoutMode) {
                state.layoutMode = layoutMode;
                runLayout();
            }

            if (window.corvantaGlobalColorIntensity !== previousIntensity)
                window.dispatchEvent(new CustomEvent('corvanta-global-colour-intensity-changed'));

            if (Array.isArray(reply.values) && !isNativeTransportInUse()) {
                for (const entry of reply.values) {
                    if (entry !== null && typeof entry === 'object' && typeof entry.id === 'string')
                        editor.applyFeedback(entry.id, entry.velocity);
                }
            }
        }

        async function refreshFeedbackState() {
            try {
                const response = await fetchWithTimeout('/api/feedback-state', {}, stateRequestTimeoutMs);

                if (!response.ok)
                    return;

                const reply = await readJsonObject(response);

                if (reply !== null)
                    applyFeedbackState(reply);
            } catch (error) {
                // The next poll tries again.
            }
        }

        // Polling --------------------------------------------------------------------------------

        /** Each run waits for the previous one, so a slow program stretches the period instead of piling requests up. */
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

        const feedbackPoll = createPoll(feedbackPollMs, refreshFeedbackState);
        const availabilityPoll = createPoll(availabilityPollMs, checkBridgeAvailability);

        function startPolling() {
            feedbackPoll.start();
            availabilityPoll.start();
        }

        function stopPolling() {
            feedbackPoll.stop();
            availabilityPoll.stop();
        }

        // Tempo ----------------------------------------------------------------------------------

        function applyTomberTempo(tempoBpm, tomberAvailable) {
            const text = tempoDisplayText(tempoBpm, tomberAvailable);

            for (const output of tempoOutputs)
                output.textContent = text;
        }

        // Layout ---------------------------------------------------------------------------------

        function updateVerticalLayout() {
            const layout = layoutTransform(state.layoutMode, window.innerWidth, window.innerHeight);
            state.layout = layout;
            canvas.style.transform = 'translate(' + layout.left + 'px, ' + layout.top + 'px) scale(' + layout.scaleX + ', ' + layout.scaleY + ')';
            canvas.style.setProperty('--knob-scale-y', String(layout.knobScaleY));
            body.setAttribute('data-layout-mode', state.layoutMode);
        }

        /** An element's box in canvas pixels, including the transforms inside the canvas. */
        function canvasBox(element) {
            const origin = canvas.getBoundingClientRect();
            const rect = element.getBoundingClientRect();
            const scaleX = state.layout.scaleX || 1;
            const scaleY = state.layout.scaleY || 1;
            const left = (rect.left - origin.left) / scaleX;
            const top = (rect.top - origin.top) / scaleY;
            const width = rect.width / scaleX;
            const height = rect.height / scaleY;
            return { left, top, width, height, right: left + width, bottom: top + height };
        }

        function isRendered(element) {
            return element !== null && element.getClientRects().length > 0;
        }

        function controlById(id) {
            return editor.getControl(id);
        }

        function updateArrangerGeometry() {
            const mainOne = controlById('control-51');

            if (!isRendered(mainOne) || mainOne.offsetWidth === 0)
                return;

            const offsets = arrangerOffsets(mainOne.offsetWidth);
            canvas.style.setProperty('--lower-section-bottom', offsets.lowerSectionBottom + 'px');
            canvas.style.setProperty('--fill-row-shift', offsets.fillRowShift + 'px');
            canvas.style.setProperty('--arranger-side-shift', offsets.sideGroupShift + 'px');

            // Centre Intro 1 between the Main and Fill rows, whatever the rounding of the moves above.
            const introOne = controlById('control-43');
            const fillOne = controlById('control-46');
            const introRect = introOne.getBoundingClientRect();
            const mainRect = mainOne.getBoundingClientRect();
            const fillRect = fillOne.getBoundingClientRect();
            const wantedCentre = ((mainRect.top + mainRect.height / 2) + (fillRect.top + fillRect.height / 2)) / 2;
            const difference = (wantedCentre - (introRect.top + introRect.height / 2)) / (state.layout.scaleY || 1);
            canvas.style.setProperty('--arranger-side-shift', (offsets.sideGroupShift + difference) + 'px');
        }

        function matchTempoBarHeight() {
            const firstControlButton = document.querySelector('.control-button');

            if (!isRendered(firstControlButton) || firstControlButton.offsetHeight === 0)
                return;

            const height = firstControlButton.offsetHeight + 16;
            canvas.style.setProperty('--tempo-bar-height', height + 'px');
            canvas.style.setProperty('--tempo-lock-width', (height * 16 / 9) + 'px');
        }

        function centreButtonOn(button, centreX, width) {
            button.style.width = width + 'px';
            button.style.left = (centreX - width / 2) + 'px';
        }

        function updateTopGridGeometry() {
            const mainPage = upperWorkspace.querySelector('.top-workspace');
            const tempoBar = document.getElementById('tempo-bar');
            const mainOne = controlById('control-51');
            const firstRightPlaybackButton = document.querySelector('.playback-group-right .control-button');

            if (![mainPage, tempoBar, mainOne, firstRightPlaybackButton].every(isRendered))
                return;

            const gap = Math.max(0, canvasBox(mainOne).top - canvasBox(tempoBar).bottom);
            const playbackTop = canvasBox(firstRightPlaybackButton).top;
            const targetBottom = playbackTop - gap;
            const mainPageTop = canvasBox(mainPage).top;
            const gridSize = topGridSize(targetBottom, mainPageTop);

            canvas.style.setProperty('--top-grid-size', gridSize + 'px');
            canvas.style.setProperty('--upper-workspace-height', Math.max(432, playbackTop - mainPageTop - 12) + 'px');
            canvas.style.setProperty('--mixer-lowering', Math.max(0, (gridSize - 420) / 2) + 'px');

            const firstUserButton = document.querySelector('.user-button');
            const leftBank = document.getElementById('left-bank');
            canvas.style.setProperty('--fader-cap-width', firstUserButton.offsetWidth + 'px');
            canvas.style.setProperty('--middle-panel-height', leftBank.offsetHeight + 'px');

            const introTwo = canvasBox(controlById('control-44'));
            const introThree = canvasBox(controlById('control-45'));
            const endingOne = canvasBox(controlById('control-55'));
            const endingTwo = canvasBox(controlById('control-56'));
            const endingThree = canvasBox(controlById('control-57'));
            centreButtonOn(mixerButton, (introTwo.right + introThree.left) / 2, introTwo.width);
            centreButtonOn(browsersButton, (endingOne.right + endingTwo.left) / 2, endingOne.width);
            settingsButton.style.left = ((endingThree.left + endingThree.right) / 2 - settingsButton.offsetWidth / 2) + 'px';
            editModeIndicator.style.left = (endingThree.left - 8) + 'px';
        }

        function runLayout() {
            updateVerticalLayout();
            matchTempoBarHeight();
            updateArrangerGeometry();
            updateTopGridGeometry();
        }

        // Upper workspace pages -------------------------------------------------------------------

        function setUpperWorkspacePage(page) {
            if (!upperWorkspacePages.includes(page))
                return;

            state.upperWorkspacePage = page;
            const index = upperWorkspacePages.indexOf(page);
            upperTrack.style.transform = 'translateX(' + (-index * 100 / 3) + '%)';

            for (const element of upperTrack.querySelectorAll('.upper-page'))
                element.classList.toggle('is-visible', element.getAttribute('data-page') === page);

            mixerButton.classList.toggle('is-active', page === 'mixer');
            mixerButton.setAttribute('aria-pressed', page === 'mixer' ? 'true' : 'false');
            browsersButton.classList.toggle('is-active', page === 'browsers');
            browsersButton.setAttribute('aria-pressed', page === 'browsers' ? 'true' : 'false');
        }

        mixerButton.addEventListener('click', () => setUpperWorkspacePage(state.upperWorkspacePage === 'mixer' ? 'main' : 'mixer'));
        browsersButton.addEventListener('click', () => setUpperWorkspacePage(state.upperWorkspacePage === 'browsers' ? 'main' : 'browsers'));

        document.addEventListener('keydown', (event) => {
            if (event.key === 'Escape')
                setUpperWorkspacePage('main');
        });

        // Page lifecycle -------------------------------------------------------------------------

        function handlePageHide() {
            state.pageHidden = true;
            stopPolling();
            clearTimeout(state.reconnectTimer);
            state.reconnectTimer = 0;
            closeMidiSocket();
            abortTrackedFetches();
            configurationClient.abortAll();
        }

        /** After the page comes back (back/forward cache, or visible again) the connection and both polls resume. */
        function resumeAfterHide() {
            state.pageHidden = false;
            startPolling();

            if (state.socket === null && state.reconnectTimer === 0 && !isNativeTransportInUse())
                connect();
        }

        window.addEventListener('pagehide', handlePageHide);

        window.addEventListener('pageshow', (event) => {
            if (!event.persisted)
                return;

            resumeAfterHide();
            refreshFeedbackState();
            refreshConnectionMode();
        });

        document.addEventListener('visibilitychange', () => {
            if (document.visibilityState !== 'visible')
                return;

            state.pageHidden = false;

            if (!isNativeMidi) {
                closeMidiSocket();
                connect();
            }

            resumeAfterHide();
        });

        window.addEventListener('online', () => {
            if (isNativeTransportInUse())
                return;

            closeMidiSocket();
            connect();
            checkBridgeAvailability();
        });

        window.addEventListener('offline', () => checkBridgeAvailability());

        window.addEventListener('resize', runLayout);
        document.addEventListener('fullscreenchange', () => requestAnimationFrame(runLayout));

        // Start-up -------------------------------------------------------------------------------

        statusLabel.hidden = !isNativeMidi;
        statusLabel.disabled = !isNativeMidi;
        body.setAttribute('data-background-mode', state.backgroundMode);

        runLayout();
        connect();
        const configurationLoad = editor.initialise(document);
        runLayout();
        const firstFeedbackState = refreshFeedbackState();
        refreshConnectionMode();
        startPolling();

        Promise.allSettled([configurationLoad, firstFeedbackState]).then(() => {
            body.classList.add('corvanta-ready');
            runLayout();
        });

        return {
            editor,
            setUpperWorkspacePage,
            updateVerticalLayout,
            updateArrangerGeometry,
            matchTempoBarHeight,
            updateTopGridGeometry,
            sendControlNote,
            sendControlChange,
            sendRelativeChange,
            dispatchRelativeChange,
            sendMomentaryPressNote,
            pressTempoLock,
            requestHapticFeedback,
            refreshFeedbackState,
            showMidiSendFeedback,
            applyTomberTempo,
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
        arrangerOffsets,
        topGridSize,
        start,
    };
})();

globalThis.CorvantaPage = CorvantaPage;

if (typeof module === 'object' && module.exports)
    module.exports = CorvantaPage;
else if (typeof document !== 'undefined')
    globalThis.corvantaPage = CorvantaPage.start();

'use strict';

// The served /app.js: the page's main script. It builds the page's units around one page state,
// wires them together and starts the page; the units themselves live in the folders beside it.
// `CorvantaPage` on the global object holds the units and the pure parts; `corvantaPage` is the
// running page.

import { TomberBrowserPanel } from './arranger/browser-panel.js';
import { MiddleBrowserChooser } from './arranger/middle-browser-chooser.js';
import { CorvantaTomberBrowserSupport } from './arranger/tomber-browser-support.js';
import { tempoDisplayText, TomberBrowsers } from './arranger/tomber-browsers.js';
import { BridgeAvailability } from './connection/bridge-availability.js';
import { ConnectionMode } from './connection/connection-mode.js';
import { KeptReleases } from './connection/kept-releases.js';
import { LinkHealth } from './connection/link-health.js';
import { MidiConnection, nextReconnectDelay } from './connection/midi-connection.js';
import { controlChangeMessage, createMidiEventIdSource, makeMidiEventSessionId, mergeControlChange, mergeRelativeChange, momentaryPressNoteNumber, noteMessage, queueKey, relativeChangeMessage } from './connection/midi-messages.js';
import { MidiSender } from './connection/midi-sender.js';
import { PageRequests } from './connection/page-requests.js';
import { parseSocketMessage, ProgramMessages } from './connection/program-messages.js';
import { SocketReceipts } from './connection/socket-receipts.js';
import { midiLaneKey, UdpMidiPath } from './connection/udp-midi-path.js';
import { ControlButtonEditor } from './controls/control-button-editor.js';
import { ControlConfigurationClient } from './controls/control-configuration-client.js';
import { ControlMappings } from './controls/control-mappings.js';
import { ControlFeedback } from './feedback/control-feedback.js';
import { FeedbackEffects } from './feedback/feedback-effects.js';
import { EdgeGuard, isAtScreenEdge } from './gestures/edge-guard.js';
import { classifyTwoFingerMove, pageAfterSwipe } from './gestures/two-finger-swipe.js';
import { UpperGestureArbiter } from './gestures/upper-gesture-arbiter.js';
import { ConnectionModeSwitch } from './hosting-app/connection-mode-switch.js';
import { HostingAppBridge, isHostingApp, wifiMidiArguments } from './hosting-app/hosting-app-bridge.js';
import { appMidiNumber, installHostingAppFunctions } from './hosting-app/hosting-app-functions.js';
import { createNativeUsbStateReporter } from './hosting-app/native-usb-state.js';
import { layoutTransform, topGridSize } from './layout/layout-geometry.js';
import { PageLayout } from './layout/page-layout.js';
import { WorkspaceNavigation } from './layout/workspace-navigation.js';
import { FullScreenToggle } from './settings/full-screen-toggle.js';
import { PageSettings } from './settings/page-settings.js';
import { nextBackgroundMode, settingsFromFeedbackState } from './settings/program-settings.js';
import { LatestStateReporter } from './shared/latest-state-reporter.js';
import { createPoll } from './shared/poll.js';
import { createPageState, publishedStateNames } from './state/create-page-state.js';
import { PageState } from './state/page-state.js';
import { LinkCover } from './ui/link-cover.js';
import { PageDialogs } from './ui/page-dialogs.js';
import { PageLifecycle } from './ui/page-lifecycle.js';
import { StatusDisplay } from './ui/status-display.js';
import { SurfaceCovers } from './ui/surface-covers.js';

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
        onConnecting: () => link.socketOpening(),
        onOpen: () => {
            link.socketOpened();
            keptReleases.sendKept();
            controlMappings.connectionOpened();
            availability.restoreAvailability();
            hostingApp.registerSession(connection);
            connectionMode.refreshConnectionMode();
            settings.refreshFeedbackState();
            tomberBrowsers.refreshTomberBrowsers();
        },
        onClose: () => {
            link.socketGone(false);
            keptReleases.socketGone(false);

            if (!state.get('hosted'))
                availability.checkBridgeAvailability();
        },
        onDropped: () => {
            link.socketGone(true);
            keptReleases.socketGone(true);
        },
        onMessage: (data) => {
            programMessages.handleSocketMessage(data);
            link.frame();
        },
    });
    // What the program has received of what the page sent: the link tells it each heartbeat.
    const receipts = new SocketReceipts();
    // Not live, the page shows the link's cover, which lets go of every held control.
    const link = new LinkHealth({
        onChange: (linkState) => state.set('linkState', linkState),
        send: (text) => connection.send(text),
        receipts,
    });

    const midiEventSessionId = makeMidiEventSessionId(window.crypto, Date.now(), Math.random());
    const keptReleases = new KeptReleases({
        sendText: (text) => connection.send(text),
        sendDatagram: (message) => hostingApp.sendWifiMidi(message),
        isSocketOpen: () => connection.isOpen(),
        receipts,
    });
    const udpPath = new UdpMidiPath({
        sendDatagram: (message) => keptReleases.sendAsDatagram(message),
        sendOverSocket: (message, receipt) => keptReleases.sendOverSocket(message, receipt),
        isSocketOpen: () => connection.isOpen(),
        receipts,
    });
    const sender = new MidiSender({ state, connection, keptReleases, receipts, hostingApp, udpPath, effects, nextMidiEventId: createMidiEventIdSource(midiEventSessionId) });

    const configurationClient = new ControlConfigurationClient();
    // The editor loads and writes the mappings through the unit that keeps them on the program's revision.
    const controlMappings = new ControlMappings({
        client: configurationClient,
        controls: () => editor.getControls(),
        apply: (control, configuration) => editor.applyConfiguration(control, configuration),
    });
    const editor = new ControlButtonEditor(Object.assign(sender.controlCallbacks(), {
        isEditEnabled: () => state.get('editModeEnabled'),
    }), {
        onError: (text) => status.reportUserError(text),
        onConfirm: (text) => dialogs.confirm(text),
        configurationClient: controlMappings,
    });

    const controlFeedback = new ControlFeedback(state, editor);
    const settings = new PageSettings({
        state,
        requests,
        status,
        controlFeedback,
        controlMappings,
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
    // A swipe has let go of every control when it began; the mode buttons change the page under a fling.
    state.subscribe('upperWorkspacePage', () => editor.stopFlings());
    const tomberBrowsers = new TomberBrowsers({
        state,
        requests,
        status,
        effects,
        editor,
        saveAssignments: (assignments) => settings.updateInterfaceSetting('tomberPanelAssignments', assignments, { setting: 'tomberPanels', assignments }),
        tempoOutputs: [element('tempo-value-left'), element('tempo-value-right')],
        panelSections: Array.from(document.querySelectorAll('.tomber-browser-panel')),
        chooserElement: element('middle-browser-chooser'),
    });
    const connectionMode = new ConnectionMode({ state, requests, status, hostingApp, connection, webMidiOverlay: element('web-midi-overlay') });
    const availability = new BridgeAvailability({ state, requests, connection, connectionMode });
    new LinkCover({
        state,
        overlay: element('bridge-unavailable-overlay'),
        title: element('link-cover-title'),
        detail: element('link-cover-detail'),
        // Everything on the surface but its covers and the lines shown above them.
        inertTargets: Array.from(element('layout-canvas').children).filter((child) => !child.classList.contains('surface-overlay')
                                                                             && !['settings-toast', 'connection-status'].includes(child.id)),
    });
    const usbState = createNativeUsbStateReporter({ requests, hostingApp, state, connectionMode, refreshFeedbackState: () => settings.refreshFeedbackState() });
    const programMessages = new ProgramMessages({
        controlFeedback,
        tomberBrowsers,
        status,
        connectionMode,
        controlMappings,
        onNativeSession: () => usbState.reportNativeUsbMidiState(),
        // The answer's stamp keeps the program's measure of this page's clock fresh while no one plays.
        onHeartbeat: (heartbeat) => link.heartbeat(heartbeat),
    });
    const lifecycle = new PageLifecycle({
        state,
        connection,
        link,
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
    new SurfaceCovers({
        covers: Array.from(document.querySelectorAll('dialog')).concat(
            ['settings-overlay', 'web-midi-overlay', 'bridge-unavailable-overlay'].map((id) => element(id))),
        onCovered: () => editor.releaseAllPresses(),
    }).listen();
    new ConnectionModeSwitch({
        label: element('connection-status'),
        state,
        requests,
        dialogs,
        status,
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
        receiveNativeMidi: (channel, note, velocity) => controlFeedback.applyByNote(channel, note, velocity),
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

const CorvantaPage = {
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
    KeptReleases,
    ControlFeedback,
    ControlMappings,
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
    LinkHealth,
    SocketReceipts,
    LinkCover,
    PageLifecycle,
    SurfaceCovers,
    start,
};

globalThis.CorvantaPage = CorvantaPage;

if (typeof document !== 'undefined')
    globalThis.corvantaPage = CorvantaPage.start();

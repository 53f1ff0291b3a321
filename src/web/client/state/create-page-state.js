import { CorvantaTomberBrowserSupport } from '../arranger/tomber-browser-support.js';
import { PageState } from './page-state.js';

/** The page's copies of the program's page settings, as they stand before its first answer. */
export function programSettingDefaults() {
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
export function publishedStateNames() {
    return Object.keys(programSettingDefaults()).concat(['faderSensitivity', 'upperGestureArbiter']);
}

/** The page's shared state: the program's settings, the transport, availability and the visible page. */
export function createPageState(hosted) {
    const state = new PageState(Object.assign(programSettingDefaults(), {
        hosted,
        activeMidiTransport: hosted ? 'usb' : 'wifi',
        nativeUsbStatus: 'USB MIDI',
        bridgeUnavailable: false,
        // LinkHealth's: connecting, live, stalled or slow.
        linkState: 'connecting',
        upperWorkspacePage: 'main',
        upperGestureArbiter: null,
    }));

    state.derive('faderSensitivity', ['slowFaders'], (slowFaders) => (slowFaders === true ? 0.5 : 1));
    state.derive('nativeTransportInUse', ['hosted', 'activeMidiTransport'], (isHosted, transport) => isHosted && transport === 'usb');
    // A browser page cannot play while the USB route has the output; a hosted one plays through its app.
    state.derive('usbCoverShown', ['hosted', 'activeMidiTransport'], (isHosted, transport) => !isHosted && transport === 'usb');
    // Which cover the link's state calls for, if any: a page plays only over a live link, unless
    // it plays through its hosting app's own link, which the network does not carry. A hosted page
    // on Wi-Fi is covered as a browser page is: its app's datagrams are judged by its socket.
    state.derive('linkCover', ['bridgeUnavailable', 'linkState', 'nativeTransportInUse'], (unavailable, linkState, nativeTransport) => {
        if (nativeTransport)
            return null;

        if (unavailable)
            return 'unavailable';

        return linkState === 'live' ? null : linkState;
    });
    state.derive('programUnreachable', ['linkCover'], (cover) => cover !== null);
    state.derive('surfaceCovered', ['usbCoverShown', 'programUnreachable'], (usbCover, unreachable) => usbCover || unreachable);
    return state;
}

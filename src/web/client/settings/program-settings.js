// The page's copies of the program's page settings, as a feedback-state reply gives them.

import { CorvantaTomberBrowserSupport } from '../arranger/tomber-browser-support.js';

const backgroundModes = ['standard', 'dark', 'black'];

export function finiteNumberOr(value, fallback) {
    return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
}

/**
 * The page's copies of the program's page settings, from a feedback-state reply: a switch is
 * on only when its value is exactly true, and unknown modes fall back to the defaults.
 */
export function settingsFromFeedbackState(reply, previousGlobalColorIntensity) {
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

export function nextBackgroundMode(mode) {
    return backgroundModes[(backgroundModes.indexOf(mode) + 1) % backgroundModes.length];
}

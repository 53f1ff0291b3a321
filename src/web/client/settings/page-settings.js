import { PageRequests, stateRequestTimeoutMs } from '../connection/page-requests.js';
import { notSavedText } from '../shared/reply-texts.js';
import { FullScreenToggle } from './full-screen-toggle.js';
import { nextBackgroundMode, settingsFromFeedbackState } from './program-settings.js';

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

/**
 * The program's page settings: fetches them (the feedback state), keeps the page's copies in
 * the page state, shows them (the background, the edit-mode indicator, the panel's buttons),
 * and runs the settings panel that changes them.
 *
 * A change takes effect on the page's copy when it is tapped, so a second tap before the
 * program answers sends the opposite value again; the requests go out one after another in
 * tap order. A failed change puts back the program's value, unless a later tap of the same
 * setting is still on its way; one the program holds but could not save stays, and its toast
 * says so instead. Feedback states asked for before a change, or while one is on
 * its way, bring feedback values but leave the settings alone.
 */
export class PageSettings {
    constructor({ state, requests, status, controlFeedback, controlMappings, elements }) {
        Object.assign(this, { state, requests, status, controlFeedback, controlMappings, elements });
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
        state.subscribe('programUnreachable', (unavailable) => {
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
            let notSaved = null;

            try {
                const response = await send();
                succeeded = response.ok;

                if (succeeded)
                    notSaved = notSavedText(await PageRequests.readJsonObject(response));
            } catch (error) {
                succeeded = false;
            }

            this.changesOnTheirWay -= 1;

            // A change the program holds but could not save is in force all the same.
            if (succeeded) {
                this.programValues[name] = value;

                if (notSaved !== null)
                    this.status.reportNotSaved(notSaved);
                else if (successText)
                    this.status.showToast(successText);
            } else {
                if (this.changesOnTheirWay === 0)
                    this.state.set(name, this.programValues[name]);

                this.status.reportUserError(failureText);
            }

            return succeeded;
        };

        const result = this.requestChain.then(run);
        // A step that throws after its request must not keep the later ones from running.
        this.requestChain = result.catch(() => false);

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
        this.controlMappings.followRevision(reply.controlMappingsRevision);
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

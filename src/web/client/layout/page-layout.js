import { arrangerOffsets, layoutTransform, topGridSize } from './layout-geometry.js';

/**
 * Scales the 1600 x 1000 canvas to the window by the layout mode and computes the geometry
 * that the style sheet cannot: the arranger panel, the tempo bar's height, the upper
 * workspace and the places of the mode and settings buttons.
 */
export class PageLayout {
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

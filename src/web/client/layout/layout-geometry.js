// The geometry of the 1600 x 1000 canvas: its transform for the layout mode and the sizes
// that follow from measured ones.

import { clamp } from '../shared/clamp.js';

const canvasWidth = 1600;
const canvasHeight = 1000;

export function layoutTransform(mode, windowWidth, windowHeight) {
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
export function arrangerOffsets(mainButtonWidth) {
    const growth = mainButtonWidth - mainButtonWidth / 1.45;
    const lift = Math.max(0, 2 * growth - 50 - 20);
    return {
        lowerSectionBottom: 2 + 50 + 20 + lift - 2 * growth,
        fillRowShift: 50 + 20 + lift - 2 * growth,
        sideGroupShift: 25 - growth + lift / 2,
    };
}

export function topGridSize(targetBottom, mainPageTop) {
    return clamp(targetBottom - mainPageTop, 420, 520);
}

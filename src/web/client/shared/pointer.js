// What the controls and the browser panels ask of a pointer and its capture.

export function isSecondaryMouseButton(event) {
    return event.pointerType === 'mouse' && event.button !== 0;
}

export function isMouseMoveWithoutPrimaryButton(event) {
    return event.pointerType === 'mouse' && (event.buttons & 1) === 0;
}

export function capturePointer(element, pointerId) {
    try {
        element.setPointerCapture(pointerId);
    } catch (error) {
        // The pointer may already be gone (a very quick tap); the release handlers still run.
    }
}

export function releasePointer(element, pointerId) {
    try {
        element.releasePointerCapture(pointerId);
    } catch (error) {
        // Not captured any more.
    }
}

/** Calls handler when the element itself loses a pointer's capture (not when a child hands it over). */
export function onCaptureLost(element, handler) {
    element.addEventListener('lostpointercapture', (event) => {
        if (event.target === element)
            handler(event);
    });
}

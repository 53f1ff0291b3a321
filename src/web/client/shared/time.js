/** Milliseconds on the page's monotonic clock; Node's tests without one get the wall clock. */
export function now() {
    return (typeof performance !== 'undefined' && performance.now) ? performance.now() : Date.now();
}

export function delay(milliseconds) {
    return new Promise((resolve) => setTimeout(resolve, milliseconds));
}

// The browser panels' timings: their animations, the pauses after a click, swipe or page
// swipe, and how long a change in the arranger is waited for.

export const browserPageSlideMs = 420;
export const browserPageSettleMs = 430;
export const browserPageEasing = 'cubic-bezier(0.22, 0.78, 0.2, 1)';
export const browserClickPauseMs = 500;
export const browserSwipePauseMs = 460;
export const browserNavigationPauseMs = 500;
export const browserFolderWaitSteps = 16;
export const browserFolderWaitMs = 80;
export const browserChangeTimeoutMs = 1800;

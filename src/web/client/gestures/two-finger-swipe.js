import { upperWorkspacePages } from '../layout/workspace-navigation.js';
import { clamp } from '../shared/clamp.js';

const pageSwipeTravel = 80;

/**
 * What two fingers in the upper workspace are doing, from each finger's movement since it
 * landed ({ dx, dy }): "navigation" (a page swipe), "local" (playing controls) or null (not
 * clear yet). Fingers that both began on buttons need less travel to swipe, so that a swipe
 * across the pads is not taken for two presses.
 */
export function classifyTwoFingerMove(first, second, bothOnButtons) {
    const across = Math.abs((first.dx + second.dx) / 2);
    const vertical = Math.abs((first.dy + second.dy) / 2);
    const sameDirectionBy = (minimum) => Math.abs(first.dx) >= minimum && Math.abs(second.dx) >= minimum
        && Math.sign(first.dx) === Math.sign(second.dx);

    if (bothOnButtons && across >= 8 && across > vertical && sameDirectionBy(8))
        return 'navigation';
    if (across >= 12 && across > 1.3 * vertical && sameDirectionBy(4))
        return 'navigation';
    if (vertical >= 8 && vertical > 1.1 * across)
        return 'local';
    if (first.dx * second.dx < 0 && Math.abs(first.dx) + Math.abs(second.dx) >= 16)
        return 'local';

    return null;
}

/** The page a finished swipe leads to: one step, leftwards towards the browsers, rightwards towards the mixer. */
export function pageAfterSwipe(page, centreTravel) {
    const index = upperWorkspacePages.indexOf(page);

    if (index < 0 || Math.abs(centreTravel) < pageSwipeTravel)
        return page;

    return upperWorkspacePages[clamp(index + (centreTravel < 0 ? 1 : -1), 0, upperWorkspacePages.length - 1)];
}

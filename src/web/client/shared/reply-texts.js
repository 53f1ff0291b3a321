/** The program's reason in a refusal's reply (`error`), or the fallback when it gives none. */
export function errorTextOf(reply, fallback) {
    return reply !== null && typeof reply === 'object' && typeof reply.error === 'string' && reply.error !== '' ? reply.error : fallback;
}

/**
 * The program answers a change it holds but could not save (its settings file could not be
 * written) with "saved" false and "saveError", a sentence that says so and why. A saved change's
 * reply has neither, and neither has an older program's.
 */
export function notSavedText(reply) {
    if (reply === null || typeof reply !== 'object' || reply.saved !== false)
        return null;

    return typeof reply.saveError === 'string' && reply.saveError !== '' ? reply.saveError : 'Corvanta could not save this change.';
}

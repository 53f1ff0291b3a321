import { errorTextOf, notSavedText } from '../shared/reply-texts.js';

/** A revision of the program's control mappings, or null for a value that is none. */
export function mappingsRevision(value) {
    return Number.isSafeInteger(value) && value >= 0 ? value : null;
}

/**
 * Carries the control editor's requests to the program. Every request gives up after a few
 * seconds, so a program that accepts the connection but never answers cannot leave the surface
 * waiting, and every request in flight can be aborted when the page is hidden. A request the
 * program refuses fails with its reason as the error's `programReason`, which a failure that
 * never reached the program (a lost connection, a timeout) does not have.
 */
export class ControlConfigurationClient {
    constructor(options = {}) {
        this.fetchFunction = options.fetch || ((...args) => globalThis.fetch(...args));
        this.timeoutMs = options.timeoutMs ?? 5000;
        this.pendingRequests = new Set();
    }

    list() {
        return this.listWithRevision().then((reply) => reply.controls);
    }

    /** The controls, and the revision of the mappings read before them (null from a program that sends none). */
    listWithRevision() {
        return this.request({ operation: 'list' }).then((reply) => ({
            controls: Array.isArray(reply.controls) ? reply.controls : [],
            revision: mappingsRevision(reply.controlMappingsRevision),
        }));
    }

    get(id, name) {
        return this.getWithRevision(id, name).then((reply) => reply.control);
    }

    /** The control, and the revision of the mappings read before it. */
    getWithRevision(id, name) {
        return this.request({ operation: 'get', id, name }).then(ControlConfigurationClient.controlWithRevision);
    }

    save(configuration) {
        return this.saveWithRevision(configuration).then((reply) => reply.control);
    }

    reset(id, name) {
        return this.resetWithRevision(id, name).then((reply) => reply.control);
    }

    /**
     * The stored control, the revision of the mappings that this write made, and `notSaved`: the
     * program's sentence when the change holds but could not be saved, else null.
     */
    saveWithRevision(configuration) {
        return this.request(Object.assign({ operation: 'set' }, configuration)).then(ControlConfigurationClient.controlWithRevision);
    }

    resetWithRevision(id, name) {
        return this.request({ operation: 'reset', id, name }).then(ControlConfigurationClient.controlWithRevision);
    }

    static controlWithRevision(reply) {
        return { control: reply.control, revision: mappingsRevision(reply.controlMappingsRevision), notSaved: notSavedText(reply) };
    }

    abortAll() {
        for (const controller of this.pendingRequests)
            controller.abort();

        this.pendingRequests.clear();
    }

    async request(body) {
        const controller = new AbortController();
        this.pendingRequests.add(controller);
        const timer = setTimeout(() => controller.abort(), this.timeoutMs);

        try {
            const response = await this.fetchFunction('/api/control-configuration', {
                method: 'POST',
                headers: { 'Content-Type': 'application/json' },
                body: JSON.stringify(body),
                cache: 'no-store',
                signal: controller.signal,
            });

            let reply = null;

            try {
                reply = await response.json();
            } catch (error) {
                reply = null;
            }

            const isObject = reply !== null && typeof reply === 'object';

            if (!response.ok || !isObject || reply.ok !== true) {
                const reason = errorTextOf(reply, null);
                throw Object.assign(new Error(reason ?? 'Request failed'), { programReason: reason });
            }

            return reply;
        } finally {
            clearTimeout(timer);
            this.pendingRequests.delete(controller);
        }
    }
}

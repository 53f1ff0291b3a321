const defaultRequestTimeoutMs = 1500;
export const stateRequestTimeoutMs = 1200;

/** The page's HTTP requests: each has a time-out, and every one in flight can be aborted when the page is hidden. */
export class PageRequests {
    constructor() {
        this.inFlight = new Set();
    }

    async fetchWithTimeout(url, options = {}, timeoutMs = defaultRequestTimeoutMs) {
        const controller = new AbortController();
        const timer = setTimeout(() => controller.abort(), timeoutMs);
        this.inFlight.add(controller);

        const requestOptions = Object.assign({}, options, { signal: controller.signal });

        if (!requestOptions.method || requestOptions.method === 'GET')
            requestOptions.cache = 'no-store';

        try {
            return await fetch(url, requestOptions);
        } finally {
            clearTimeout(timer);
            this.inFlight.delete(controller);
        }
    }

    postJson(url, body, timeoutMs = defaultRequestTimeoutMs) {
        return this.fetchWithTimeout(url, {
            method: 'POST',
            headers: { 'Content-Type': 'application/json' },
            body: JSON.stringify(body),
        }, timeoutMs);
    }

    /** The reply's JSON object; anything else, or unreadable JSON, gives null. */
    static async readJsonObject(response) {
        try {
            const reply = await response.json();
            return reply !== null && typeof reply === 'object' && !Array.isArray(reply) ? reply : null;
        } catch (error) {
            return null;
        }
    }

    abortAll() {
        for (const controller of this.inFlight)
            controller.abort();

        this.inFlight.clear();
    }
}

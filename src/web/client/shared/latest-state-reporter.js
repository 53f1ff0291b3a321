/**
 * Sends the newest of a changing state: one request at a time, and a state given meanwhile is
 * sent by the running one after its current request, so the newest state is always sent last.
 * A reply is applied only when it succeeded and no newer state was waiting for its turn.
 */
export class LatestStateReporter {
    constructor({ send, apply }) {
        Object.assign(this, { send, apply });
        this.pending = null;
        this.busy = false;
        this.running = Promise.resolve();
    }

    /** Resolves when the run that sends this state has ended. */
    report(value) {
        this.pending = { value };

        if (!this.busy) {
            this.busy = true;
            this.running = this.run();
        }

        return this.running;
    }

    async run() {
        try {
            while (this.pending !== null) {
                const { value } = this.pending;
                this.pending = null;
                let reply = null;

                try {
                    reply = await this.send(value);
                } catch (error) {
                    reply = null;
                }

                if (reply !== null && this.pending === null)
                    this.apply(reply);
            }
        } finally {
            this.busy = false;
        }
    }
}

import { ControlButtonEditor } from './control-button-editor.js';
import { mappingsRevision } from './control-configuration-client.js';

/** Whether two configurations of one control hold the same value in every field. */
export function sameConfiguration(first, second) {
    const fields = new Set(Object.keys(first).concat(Object.keys(second)));
    return Array.from(fields).every((field) => Object.is(first[field], second[field]));
}

/**
 * Keeps the page's controls on the mappings the program holds, whoever changed them. The
 * program moves one revision on with every write of the mappings and tells every page of it,
 * in a push and in each feedback state; the page reloads the mappings when it hears of a
 * revision above the one it loaded, and after its socket opened again (the program may have
 * restarted) of any other revision.
 *
 * The page's own save or reset is answered with the revision that write made: one above the
 * loaded revision means that nothing else was written in between, so nothing is reloaded.
 * The push of that write may arrive before its reply, so what is heard while a write of the
 * page's own or a load is on its way waits until it is answered. A value that is no revision
 * is ignored: a program that sends none leaves the page as it loaded.
 *
 * It stands for the configuration client towards the editor (list, get, and the writes with
 * what became of them), so that it sees the revision of every load and write of the page's own.
 */
export class ControlMappings {
    constructor({ client, controls, apply }) {
        Object.assign(this, { client, controls, apply });
        this.loadedRevision = null;
        this.ownWritesOnTheirWay = 0;
        this.loading = false;
        this.reloadWanted = false;
        this.newestHeard = null;
        this.awaitingFirstAfterOpen = false;
        this.firstHeardAfterOpen = null;
    }

    /** The first load: the controls as the program lists them, for the editor to apply. */
    list() {
        return this.load(() => {}).then((reply) => reply.controls);
    }

    /**
     * The control as the program holds it, for the editor. A reply older than the mappings the
     * page has loaded (it was slow, and another device's write was loaded meanwhile) gives the
     * page's own copy instead: applied, it would put the old mapping back on the control for
     * good, show it in the editor, and a Save would write it over the newer one. A lower
     * revision can also be a restarted program's, so the mappings are read once more.
     */
    async get(id, name) {
        const reply = await this.client.getWithRevision(id, name);

        if (reply.revision === null || this.loadedRevision === null || reply.revision >= this.loadedRevision)
            return reply.control;

        this.reloadWanted = true;
        this.settle();
        const control = this.controls().find((candidate) => candidate.defaultConfiguration.id === id);
        return control ? control.controlConfiguration : reply.control;
    }

    saveWithRevision(configuration) {
        return this.ownWrite(() => this.client.saveWithRevision(configuration));
    }

    resetWithRevision(id, name) {
        return this.ownWrite(() => this.client.resetWithRevision(id, name));
    }

    /** A revision from a push or a feedback state. */
    followRevision(value) {
        const revision = mappingsRevision(value);

        if (revision === null)
            return;

        this.newestHeard = this.newestHeard === null ? revision : Math.max(this.newestHeard, revision);

        if (this.awaitingFirstAfterOpen) {
            this.awaitingFirstAfterOpen = false;
            this.firstHeardAfterOpen = revision;
        }

        this.settle();
    }

    /** The socket opened (again): the next revision heard is compared with the loaded one for any difference. */
    connectionOpened() {
        this.awaitingFirstAfterOpen = true;
    }

    async ownWrite(write) {
        this.ownWritesOnTheirWay += 1;
        let revision = null;

        try {
            const reply = await write();
            revision = reply.revision;
            return reply;
        } finally {
            this.ownWritesOnTheirWay -= 1;

            if (revision !== null) {
                if (!this.loading && this.loadedRevision !== null && revision === this.loadedRevision + 1)
                    this.loadedRevision = revision;
                else
                    this.reloadWanted = true;
            }

            this.settle();
        }
    }

    /** Reads the list and hands it to apply; what was heard meanwhile is weighed once it is applied. */
    async load(apply) {
        this.loading = true;

        try {
            const reply = await this.client.listWithRevision();
            this.loadedRevision = reply.revision;
            apply(reply.controls);
            return reply;
        } finally {
            this.loading = false;
            this.settle();
        }
    }

    settle() {
        if (this.loading || this.ownWritesOnTheirWay > 0)
            return;

        const loaded = this.loadedRevision;
        const newest = this.newestHeard;
        const afterOpen = this.firstHeardAfterOpen;
        const wanted = this.reloadWanted
            || (newest !== null && (loaded === null || newest > loaded))
            || (afterOpen !== null && afterOpen !== loaded);

        this.newestHeard = null;
        this.firstHeardAfterOpen = null;
        this.reloadWanted = false;

        if (wanted)
            this.reload();
    }

    /** Reads the mappings again and redraws only the controls whose mapping changed; a failure waits for the next revision heard. */
    async reload() {
        try {
            await this.load((controls) => this.applyListed(controls));
        } catch (error) {
            // The next push or poll tries again.
        }
    }

    /** A control the list leaves out has its default mapping, as on a fresh page. */
    applyListed(configurations) {
        const listed = new Map();

        for (const configuration of configurations) {
            if (configuration !== null && typeof configuration === 'object' && typeof configuration.id === 'string')
                listed.set(configuration.id, configuration);
        }

        for (const control of this.controls()) {
            const merged = ControlButtonEditor.mergeConfiguration(control.defaultConfiguration, listed.get(control.defaultConfiguration.id) ?? null,
                                                                  control.controlKind);

            if (!sameConfiguration(merged, control.controlConfiguration))
                this.apply(control, merged);
        }
    }
}

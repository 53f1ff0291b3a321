/**
 * The values that several units of the page share. A reader gets a value or subscribes to
 * it; a writer sets it, and each subscriber hears of every change once, after the whole
 * update is in place, so a listener that reads other values sees them all updated. Setting a
 * value equal to the current one announces nothing. Lists are kept as frozen copies and
 * compared element by element, so a poll that brings the same list again changes nothing.
 * A derived value follows the values it is computed from and cannot be set.
 */
export class PageState {
    constructor(initialValues = {}) {
        this.values = new Map();
        this.listeners = new Map();
        this.derivations = new Map();

        for (const [name, value] of Object.entries(initialValues))
            this.define(name, value);
    }

    static sameValue(first, second) {
        if (Object.is(first, second))
            return true;

        return Array.isArray(first) && Array.isArray(second) && first.length === second.length
            && first.every((item, index) => Object.is(item, second[index]));
    }

    static stored(value) {
        return Array.isArray(value) ? Object.freeze(value.slice()) : value;
    }

    /** The property name under which a value is published on the page's global object. */
    static globalName(name) {
        return 'corvanta' + name.charAt(0).toUpperCase() + name.slice(1);
    }

    define(name, initialValue) {
        if (this.values.has(name))
            throw new Error('The page state already holds "' + name + '".');

        this.values.set(name, PageState.stored(initialValue));
        this.listeners.set(name, []);
        return this;
    }

    derive(name, sourceNames, compute) {
        sourceNames.forEach((source) => this.requireKnown(source));
        this.define(name, compute(...sourceNames.map((source) => this.values.get(source))));
        this.derivations.set(name, { sourceNames, compute });
        return this;
    }

    has(name) {
        return this.values.has(name);
    }

    get(name) {
        this.requireKnown(name);
        return this.values.get(name);
    }

    set(name, value) {
        this.update({ [name]: value });
    }

    /** Sets several values at once; the subscribers hear of the changes after all are set. */
    update(changes) {
        const changed = [];

        for (const [name, value] of Object.entries(changes)) {
            this.requireKnown(name);

            if (this.derivations.has(name))
                throw new Error('The page state computes "' + name + '" from other values; set those instead.');

            this.store(name, value, changed);
        }

        // Definition order puts every source before what is derived from it.
        for (const [name, { sourceNames, compute }] of this.derivations) {
            if (changed.some((change) => sourceNames.includes(change.name)))
                this.store(name, compute(...sourceNames.map((source) => this.values.get(source))), changed);
        }

        this.notify(changed);
    }

    /** Calls listener (value, previous, name) after every change; returns the unsubscribe function. */
    subscribe(name, listener) {
        this.requireKnown(name);
        const listeners = this.listeners.get(name);
        listeners.push(listener);

        return () => {
            const index = listeners.indexOf(listener);

            if (index >= 0)
                listeners.splice(index, 1);
        };
    }

    /**
     * Makes values readable on the global object under their `corvanta` names, for the
     * scripts that read the page's settings there. Writing such a property sets the value.
     */
    publishOnGlobal(target, names) {
        for (const name of names) {
            this.requireKnown(name);
            Object.defineProperty(target, PageState.globalName(name), {
                configurable: true,
                enumerable: true,
                get: () => this.get(name),
                set: (value) => this.set(name, value),
            });
        }
    }

    snapshot() {
        return Object.fromEntries(this.values);
    }

    requireKnown(name) {
        if (!this.values.has(name))
            throw new Error('The page state holds no "' + name + '".');
    }

    store(name, value, changed) {
        const previous = this.values.get(name);

        if (PageState.sameValue(previous, value))
            return;

        this.values.set(name, PageState.stored(value));
        changed.push({ name, previous });
    }

    // Every listener runs even when one throws; the first error is rethrown to the writer.
    notify(changed) {
        let firstError = null;

        for (const { name, previous } of changed) {
            for (const listener of this.listeners.get(name).slice()) {
                try {
                    listener(this.values.get(name), previous, name);
                } catch (error) {
                    firstError = firstError || error;
                }
            }
        }

        if (firstError !== null)
            throw firstError;
    }
}

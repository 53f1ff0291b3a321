// A stand-in for a control element: enough of classList and style for the colour and
// interaction code to run under Node.
export function fakeElement(classes = [], attributes = {}) {
    const classSet = new Set(classes);
    const properties = new Map();
    const listeners = new Map();

    return {
        attributes: Object.assign({}, attributes),
        classList: {
            contains: (name) => classSet.has(name),
            add: (...names) => names.forEach((name) => classSet.add(name)),
            remove: (...names) => names.forEach((name) => classSet.delete(name)),
            toggle: (name, force) => {
                const on = force === undefined ? !classSet.has(name) : force;
                if (on)
                    classSet.add(name);
                else
                    classSet.delete(name);
                return on;
            },
        },
        style: {
            setProperty: (name, value) => properties.set(name, String(value)),
            getPropertyValue: (name) => properties.get(name) ?? '',
        },
        getAttribute(name) {
            return Object.prototype.hasOwnProperty.call(this.attributes, name) ? this.attributes[name] : null;
        },
        setAttribute(name, value) {
            this.attributes[name] = String(value);
        },
        addEventListener: (type, listener) => listeners.set(type, (listeners.get(type) || []).concat(listener)),
        dispatch: (type, event) => (listeners.get(type) || []).forEach((listener) => listener(event)),
        closest: () => null,
        querySelector: () => null,
        setPointerCapture: () => {},
        getBoundingClientRect: () => ({ left: 0, top: 0, width: 100, height: 400 }),
    };
}

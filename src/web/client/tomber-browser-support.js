'use strict';

/** The arranger browsers that a page panel can show, and the panels' default assignment. */
const CorvantaTomberBrowserSupport = Object.freeze({
    names: Object.freeze(['styles', 'presets', 'banks', 'lyrics']),
    labels: Object.freeze(['Styles', 'Presets', 'Banks', 'Lyrics']),
    defaultAssignments: Object.freeze(['styles', 'presets', 'styles']),

    normaliseAssignments(list) {
        const known = CorvantaTomberBrowserSupport.names;

        if (Array.isArray(list) && list.length === 3 && list.every((name) => known.includes(name)))
            return list.slice();

        return CorvantaTomberBrowserSupport.defaultAssignments.slice();
    },

    shouldRenderPagination(shownSignature, nextSignature) {
        return shownSignature !== nextSignature;
    },
});

globalThis.CorvantaTomberBrowserSupport = CorvantaTomberBrowserSupport;

if (typeof module === 'object' && module.exports)
    module.exports = CorvantaTomberBrowserSupport;

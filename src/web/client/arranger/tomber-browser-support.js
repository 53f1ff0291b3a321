import { clamp } from '../shared/clamp.js';

/**
 * The arranger browsers that a page panel can show, the panels' default assignment, and the
 * pure rules of the panels: names, order, pages, folders, swipes and the names on the controls.
 */
export const CorvantaTomberBrowserSupport = (() => {
    const names = Object.freeze(['styles', 'presets', 'banks', 'lyrics']);
    const labels = Object.freeze(['Styles', 'Presets', 'Banks', 'Lyrics']);
    const defaultAssignments = Object.freeze(['styles', 'presets', 'styles']);
    const itemsPerPage = 10;
    const rowsPerColumn = 5;
    const pagesPerGroup = 4;
    const swipeStartTravel = 150;
    const swipeCommitTravel = 170;

    // Folders, files and numbers in names are compared as a person reads them.
    const collator = new Intl.Collator(undefined, { sensitivity: 'base', numeric: true });

    function normaliseAssignments(list) {
        if (Array.isArray(list) && list.length === 3 && list.every((name) => names.includes(name)))
            return list.slice();

        return defaultAssignments.slice();
    }

    function shouldRenderPagination(shownSignature, nextSignature) {
        return shownSignature !== nextSignature;
    }

    function pathParts(path) {
        return String(path).split('/').filter((part) => part !== '');
    }

    /** The last part of a path, a trailing "/" ignored; "/" when nothing is left. */
    function lastPathPart(path) {
        const parts = pathParts(path);
        return parts.length > 0 ? parts[parts.length - 1] : '/';
    }

    /**
     * The name an entry shows. A file loses its extension and a leading number in brackets,
     * which the arranger uses to order its files: "(070) Ballad.sty" shows "Ballad". A folder
     * shows its name as it is. A name that would become empty stays whole.
     */
    function displayName(path, isDirectory) {
        const name = lastPathPart(path);

        if (isDirectory === true)
            return name;

        const shown = name.replace(/\.[^./]*$/u, '').replace(/^\(\d+\)\s*/u, '');
        return shown !== '' ? shown : name;
    }

    /** The entries of a browser reply that can be shown: objects with a text path. */
    function validItems(items) {
        if (!Array.isArray(items))
            return [];

        return items.filter((item) => item !== null && typeof item === 'object' && typeof item.path === 'string' && item.path !== '')
            .map((item) => ({ path: item.path, directory: item.directory === true }));
    }

    /** Folders first, then by name, ignoring case and accents, numbers by value. */
    function sortItems(items) {
        return validItems(items).sort((first, second) => {
            if (first.directory !== second.directory)
                return first.directory ? -1 : 1;

            return collator.compare(lastPathPart(first.path), lastPathPart(second.path));
        });
    }

    /** One browser of a browsers reply, with every field of the expected type. */
    function browserData(reply, name) {
        const source = reply !== null && typeof reply === 'object' && reply[name] !== null && typeof reply[name] === 'object' ? reply[name] : {};

        return {
            currentDirectory: typeof source.currentDirectory === 'string' ? source.currentDirectory : '',
            activePath: typeof source.activePath === 'string' ? source.activePath : '',
            items: validItems(source.items),
        };
    }

    function pageCount(itemCount) {
        return Math.max(1, Math.ceil(itemCount / itemsPerPage));
    }

    function clampPage(page, count) {
        const whole = Number.isFinite(page) ? Math.trunc(page) : 0;
        return clamp(whole, 0, count - 1);
    }

    /** The items of each page, ten to a page. */
    function splitIntoPages(items) {
        const pages = [];

        for (let start = 0; start < items.length; start += itemsPerPage)
            pages.push(items.slice(start, start + itemsPerPage));

        return pages.length > 0 ? pages : [[]];
    }

    /** Where an item stands on its page: two columns of five, filled column by column. */
    function gridPlace(indexOnPage) {
        return { column: Math.floor(indexOnPage / rowsPerColumn) + 1, row: (indexOnPage % rowsPerColumn) + 1 };
    }

    /**
     * The pagination bar's pages around the current one: the group of four it belongs to, and
     * the first pages of the previous and next groups (null at either end).
     */
    function paginationGroup(page, count) {
        const current = clampPage(page, count);
        const first = Math.floor(current / pagesPerGroup) * pagesPerGroup;
        const last = Math.min(first + pagesPerGroup, count) - 1;
        const pages = [];

        for (let index = first; index <= last; ++index)
            pages.push(index);

        return {
            pages,
            previous: first > 0 ? first - pagesPerGroup : null,
            next: first + pagesPerGroup < count ? first + pagesPerGroup : null,
        };
    }

    function isTopFolder(path) {
        return pathParts(path).length === 0;
    }

    /** The folder above a path, ending in "/"; the top folder "/" has none (null). */
    function parentPath(path) {
        const parts = pathParts(path);

        if (parts.length === 0)
            return null;
        if (parts.length === 1)
            return '/';

        return '/' + parts.slice(0, -1).join('/') + '/';
    }

    /** An entry is selected when it is the active file, or has the active file's name. */
    function isSelected(path, activePath) {
        if (typeof activePath !== 'string' || activePath === '')
            return false;

        return path === activePath || lastPathPart(path) === lastPathPart(activePath);
    }

    /**
     * The axis a one-finger swipe takes once it has travelled far enough along one: across when
     * the horizontal travel is larger, else vertical; null before then.
     */
    function swipeAxis(dx, dy) {
        if (Math.abs(dx) < swipeStartTravel && Math.abs(dy) < swipeStartTravel)
            return null;

        return Math.abs(dx) > Math.abs(dy) ? 'across' : 'vertical';
    }

    /**
     * How far the list follows a swipe along its axis: the travel beyond the start distance, with
     * resistance past the first or last page, and when pulling down at the top folder or up.
     */
    function swipeOffset(axis, travel, limits) {
        const beyond = Math.sign(travel) * Math.max(0, Math.abs(travel) - swipeStartTravel);

        if (axis === 'across') {
            const pastEdge = (beyond > 0 && limits.atFirstPage) || (beyond < 0 && limits.atLastPage);
            return beyond * (pastEdge ? 0.28 : 1);
        }

        return beyond * (beyond > 0 && !limits.atTopFolder ? 0.55 : 0.22);
    }

    /**
     * What a released swipe does: "next" or "previous" page, "parent" folder, "up" (a swipe up
     * far enough), "tap" (no axis), or "snap" back.
     */
    function swipeOutcome(axis, dx, dy) {
        if (axis === null)
            return Math.abs(dx) < swipeStartTravel && Math.abs(dy) < swipeStartTravel ? 'tap' : 'snap';

        if (axis === 'across') {
            if (dx <= -swipeCommitTravel)
                return 'next';
            return dx >= swipeCommitTravel ? 'previous' : 'snap';
        }

        if (dy >= swipeCommitTravel)
            return 'parent';
        return dy <= -swipeCommitTravel ? 'up' : 'snap';
    }

    /** A name from the arranger as a control shows it: runs of white space become one space, the ends trimmed. */
    function controlDisplayName(name) {
        return typeof name === 'string' ? name.replace(/\s+/gu, ' ').trim() : '';
    }

    /**
     * The arranger's names for user buttons 9 to 32: four style memories, four pads, sixteen
     * bank memories. An unavailable arranger, a missing list or a missing name gives ''.
     */
    function controlNames(reply) {
        const available = reply !== null && typeof reply === 'object' && reply.tomberUnavailable !== true;
        const list = (field) => (available && Array.isArray(reply[field]) ? reply[field] : []);
        const groups = [['styleMemoryNames', 9, 4], ['padNames', 13, 4], ['bankMemoryNames', 17, 16]];
        const result = [];

        for (const [field, firstControl, count] of groups) {
            const source = list(field);

            for (let index = 0; index < count; ++index)
                result.push({ id: 'control-' + (firstControl + index), name: controlDisplayName(source[index]) });
        }

        return result;
    }

    return Object.freeze({
        names,
        labels,
        defaultAssignments,
        itemsPerPage,
        swipeStartTravel,
        swipeCommitTravel,
        normaliseAssignments,
        shouldRenderPagination,
        lastPathPart,
        displayName,
        sortItems,
        browserData,
        pageCount,
        clampPage,
        splitIntoPages,
        gridPlace,
        paginationGroup,
        isTopFolder,
        parentPath,
        isSelected,
        swipeAxis,
        swipeOffset,
        swipeOutcome,
        controlDisplayName,
        controlNames,
    });
})();

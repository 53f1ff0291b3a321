import { browserIcon } from './browser-icon.js';
import { BrowserPanelSwipes } from './browser-panel-swipes.js';
import { browserPageEasing, browserPageSettleMs, browserPageSlideMs } from './browser-timing.js';
import { CorvantaTomberBrowserSupport as browserSupport } from './tomber-browser-support.js';
import { makeElement } from '../shared/elements.js';

/**
 * One browser panel: shows the folder of the browser assigned to its slot as pages of ten
 * entries, follows one-finger swipes (pages across, the parent folder downwards), animates
 * page and folder changes, and hands activations to its owner. While it animates or is being
 * dragged, redraws wait until it is idle again.
 */
export class TomberBrowserPanel {
    constructor({ section, slot, owner }) {
        Object.assign(this, { section, slot, owner });
        this.list = section.querySelector('.tomber-browser-list');
        this.track = makeElement('div', 'tomber-browser-track');
        this.list.replaceChildren(this.track);
        this.hasPagination = slot !== 2;
        this.bar = null;
        this.cover = makeElement('div', 'tomber-browser-unavailable', 'Tomber unavailable');
        this.cover.hidden = true;
        section.appendChild(this.cover);

        if (this.hasPagination) {
            this.bar = makeElement('nav', 'tomber-browser-pagination');
            this.bar.setAttribute('aria-label', 'Pages');
            section.appendChild(this.bar);
        }

        this.forget();
        this.animating = false;
        this.dragging = false;
        this.redrawPending = false;
        this.animationCounter = 0;
        this.activationPauseUntil = -Infinity;
        this.swipes = new BrowserPanelSwipes(this);
    }

    /** Forgets what was drawn, so that the next drawing starts afresh on page 1. */
    forget() {
        this.browser = null;
        this.folder = null;
        this.page = 0;
        this.pageCount = 1;
        this.activePath = '';
        this.signature = null;
        this.paginationSignature = null;
        this.items = [];
        this.viewportWidth = 0;
    }

    isIdle() {
        return !this.animating && !this.dragging;
    }

    setUnavailable(unavailable) {
        this.cover.hidden = !unavailable;
    }

    render(force = false) {
        const latest = this.owner.latestTomberBrowserState;

        if (latest === null)
            return;

        if (!force && !this.isIdle()) {
            this.redrawPending = true;
            return;
        }

        const browser = this.owner.assignedBrowser(this.slot);
        const data = browserSupport.browserData(latest, browser);
        const signature = JSON.stringify([browser, data]);

        if (!force && signature === this.signature)
            return;

        this.redrawPending = false;

        if (browser !== this.browser || data.currentDirectory !== this.folder)
            this.page = 0;

        this.browser = browser;
        this.folder = data.currentDirectory;
        this.activePath = data.activePath;
        this.signature = signature;
        this.viewportWidth = this.list.offsetWidth;
        this.items = browserSupport.sortItems(data.items);
        this.pageCount = browserSupport.pageCount(this.items.length);
        this.page = browserSupport.clampPage(this.page, this.pageCount);
        this.section.setAttribute('data-browser', browser);

        this.track.replaceChildren(...browserSupport.splitIntoPages(this.items).map((pageItems, pageIndex) => this.buildPage(pageItems, pageIndex)));
        this.showPage(false);
        this.renderPagination();
    }

    /** A redraw that waited for an animation or a drag. */
    runPendingRedraw() {
        if (this.redrawPending && this.isIdle())
            this.render();
    }

    buildPage(pageItems, pageIndex) {
        const page = makeElement('div', 'tomber-browser-page');

        pageItems.forEach((item, indexOnPage) => {
            const number = pageIndex * browserSupport.itemsPerPage + indexOnPage + 1;
            const entry = makeElement('button', 'tomber-browser-entry' + (item.directory ? ' is-folder' : ''));
            const place = browserSupport.gridPlace(indexOnPage);
            entry.type = 'button';
            entry.style.gridColumn = String(place.column);
            entry.style.gridRow = String(place.row);
            entry.setAttribute('aria-label', (item.directory ? 'Open ' : 'Select ') + item.path);
            entry.tomberItem = item;
            entry.append(makeElement('span', 'tomber-entry-number', String(number)),
                         browserIcon(item.directory ? 'folder' : this.browser),
                         makeElement('span', 'tomber-entry-name', browserSupport.displayName(item.path, item.directory)));
            page.appendChild(entry);
        });

        this.updateMarksIn(page);
        return page;
    }

    /** The selected and pending marks, without drawing the entries again. */
    updateMarks() {
        this.updateMarksIn(this.track);
    }

    updateMarksIn(root) {
        const pending = this.browser === 'styles' ? this.owner.pendingTomberStyleSelection : null;

        for (const entry of root.querySelectorAll('.tomber-browser-entry')) {
            const item = entry.tomberItem;
            const selected = browserSupport.isSelected(item.path, this.activePath);
            entry.classList.toggle('is-selected', selected);
            entry.classList.toggle('is-pending', !item.directory && pending !== null && pending.path === item.path);

            if (selected)
                entry.setAttribute('aria-current', 'true');
            else
                entry.removeAttribute('aria-current');
        }
    }

    setTrackOffset(pageOffsetX, pixelsX, pixelsY, durationMs) {
        this.track.style.transition = durationMs > 0 ? 'transform ' + durationMs + 'ms ' + browserPageEasing : 'none';
        this.track.style.transform = 'translateX(' + (-pageOffsetX * 100) + '%) translate(' + pixelsX + 'px, ' + pixelsY + 'px)';
    }

    showPage(animated) {
        this.setTrackOffset(this.page, 0, 0, animated ? browserPageSlideMs : 0);
    }

    renderPagination() {
        if (this.bar === null)
            return;

        const signature = JSON.stringify([this.browser, this.folder, this.pageCount, this.page]);

        if (!browserSupport.shouldRenderPagination(this.paginationSignature, signature))
            return;

        this.paginationSignature = signature;
        const group = browserSupport.paginationGroup(this.page, this.pageCount);
        const button = (text, className, disabled, action) => {
            const element = makeElement('button', 'tomber-page-button ' + className, text);
            element.type = 'button';
            element.disabled = disabled;
            element.addEventListener('click', action);
            return element;
        };

        const pageButtons = group.pages.map((pageIndex) => {
            const element = button('Page ' + (pageIndex + 1), 'tomber-page-number', false, () => this.choosePage(pageIndex));
            element.classList.toggle('is-current', pageIndex === this.page);

            if (pageIndex === this.page)
                element.setAttribute('aria-current', 'page');

            return element;
        });

        const chooser = document.createElement('select');
        chooser.className = 'tomber-browser-select';
        chooser.setAttribute('aria-label', 'Browser shown in this panel');
        chooser.title = 'Browser shown in this panel';

        browserSupport.names.forEach((name, index) => {
            const option = document.createElement('option');
            option.value = name;
            option.textContent = browserSupport.labels[index];
            option.selected = name === this.browser;
            chooser.appendChild(option);
        });

        chooser.addEventListener('change', () => {
            this.owner.haptic();
            this.owner.setTomberPanelAssignment(this.slot, chooser.value);
        });

        this.bar.replaceChildren(
            button('BACK', 'tomber-back', browserSupport.isTopFolder(this.folder), () => this.moveTomberPanelToParent()),
            button('PREV', 'tomber-previous', group.previous === null, () => this.choosePage(group.previous)),
            ...pageButtons,
            button('NEXT', 'tomber-next', group.next === null, () => this.choosePage(group.next)),
            chooser);
    }

    choosePage(pageIndex) {
        if (pageIndex === null || pageIndex === this.page)
            return;

        this.owner.haptic();
        this.moveTomberPanelToPage(pageIndex, true);
    }

    /** Starts an animation; the returned token tells whether a newer one began meanwhile. */
    beginAnimation() {
        this.animating = true;
        this.section.classList.add('is-animating');
        this.animationCounter += 1;
        return this.animationCounter;
    }

    endAnimation(token) {
        if (token !== this.animationCounter)
            return;

        this.animating = false;
        this.section.classList.remove('is-animating');
        this.runPendingRedraw();
    }

    moveTomberPanelToPage(pageIndex, animated) {
        this.page = browserSupport.clampPage(pageIndex, this.pageCount);
        this.showPage(animated);
        this.renderPagination();

        if (!animated) {
            this.runPendingRedraw();
            return;
        }

        const token = this.beginAnimation();
        setTimeout(() => this.endAnimation(token), browserPageSettleMs);
    }

    /** A copy of the page shown, laid over the list while the real one changes. */
    makeGhost() {
        const shown = this.track.children[this.page];
        const ghost = makeElement('div', 'tomber-browser-ghost');
        ghost.setAttribute('aria-hidden', 'true');
        ghost.inert = true;

        if (shown)
            ghost.appendChild(shown.cloneNode(true));

        this.list.appendChild(ghost);
        this.track.style.visibility = 'hidden';
        return ghost;
    }

    restoreAfterFailedMove(ghost, token) {
        ghost.remove();
        this.track.style.visibility = '';
        this.showPage(true);
        this.endAnimation(token);
    }

    async moveTomberPanelIntoFolder(path) {
        const token = this.beginAnimation();
        const ghost = this.makeGhost();
        ghost.animate([{ transform: 'scale(1)' }, { transform: 'scale(1.6)' }], { duration: 300, easing: 'ease-out', fill: 'forwards' });
        ghost.animate([{ opacity: 1 }, { opacity: 0 }], { duration: 200, fill: 'forwards' });

        if (!(await this.owner.setTomberBrowserPath(this.browser, path))) {
            this.restoreAfterFailedMove(ghost, token);
            return;
        }

        this.owner.haptic();
        this.render(true);
        this.track.style.visibility = '';
        this.track.animate([{ scale: '0.82' }, { scale: '1' }], { duration: 300, easing: 'ease-out' });
        this.track.animate([{ opacity: 0 }, { opacity: 1 }], { duration: 220 });

        setTimeout(() => {
            ghost.remove();
            this.endAnimation(token);
        }, 330);
    }

    async moveTomberPanelToParent() {
        const parent = browserSupport.parentPath(this.folder);

        if (parent === null || this.animating) {
            this.showPage(true);
            return;
        }

        const token = this.beginAnimation();
        const started = performance.now();
        const ghost = this.makeGhost();
        ghost.animate([{ translate: '0 0' }, { translate: '0 100%' }], { duration: browserPageSlideMs, easing: browserPageEasing, fill: 'forwards' });
        ghost.animate([{ opacity: 1 }, { opacity: 0 }], { duration: 1000, fill: 'forwards' });

        if (!(await this.owner.setTomberBrowserPath(this.browser, parent))) {
            this.restoreAfterFailedMove(ghost, token);
            return;
        }

        this.owner.haptic();
        this.render(true);
        this.track.style.visibility = '';
        const remainingMs = Math.max(180, browserPageSlideMs - (performance.now() - started));
        this.track.animate([{ translate: '0 -100%' }, { translate: '0 0' }], { duration: remainingMs, easing: browserPageEasing });

        setTimeout(() => {
            ghost.remove();
            this.endAnimation(token);
        }, remainingMs);
    }

    /** A click, Enter or Space on an entry, or a tap that the swipe handling recognised. */
    activateEntry(entry) {
        if (this.animating || performance.now() < this.activationPauseUntil || !entry.isConnected)
            return;

        const item = entry.tomberItem;

        if (item.directory)
            this.moveTomberPanelIntoFolder(item.path);
        else
            this.owner.activateFile(this.browser, item.path);
    }
}

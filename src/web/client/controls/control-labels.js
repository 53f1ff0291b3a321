// A control's label: its name on one or more lines, broken at the line-break markers.

/** The marker that breaks a control's name into lines; the editor's Shift + Enter types it. */
export const lineBreakMarker = '\u2193';


/**
 * Splits a name at its line-break markers. Each run of markers, with the white space around
 * and between them, is one break; a run of k markers adds (k - 1) / 3 of a line above the
 * line that follows it.
 */
export function splitLabel(name) {
    const text = String(name);
    const marker = lineBreakMarker;

    if (!text.includes(marker))
        return [{ text, extraGap: 0 }];

    const lines = [];
    const breakPattern = /\s*\u2193(?:\s*\u2193)*\s*/gu;
    let lineStart = 0;
    let arrowsBefore = 1;
    let match;

    while ((match = breakPattern.exec(text)) !== null) {
        lines.push({ text: text.slice(lineStart, match.index), extraGap: (arrowsBefore - 1) / 3 });
        arrowsBefore = match[0].split(marker).length - 1;
        lineStart = breakPattern.lastIndex;
    }

    lines.push({ text: text.slice(lineStart), extraGap: (arrowsBefore - 1) / 3 });
    return lines;
}

export function labelLinesFor(control, name) {
    if (control.getAttribute('data-control-id') === 'reset-tap-tempo' && name === 'Tap Reset')
        return [{ text: 'Tap', extraGap: 0 }, { text: 'Reset', extraGap: 0 }];

    return splitLabel(name);
}

export function labelElementOf(control, kind) {
    if (kind === 'fader')
        return control.querySelector('.fader-cap');
    if (kind === 'knob')
        return control.querySelector('strong');
    if (kind === 'tempo-bar')
        return null;
    return control;
}

export function applyLabelLines(element, lines) {
    if (lines.length === 1) {
        element.textContent = lines[0].text;
        return;
    }

    const document = element.ownerDocument;
    const lineElements = lines.map((line) => {
        const lineElement = document.createElement('span');
        lineElement.className = 'control-label-line';
        lineElement.textContent = line.text;

        if (line.extraGap > 0)
            lineElement.style.marginTop = line.extraGap + 'em';

        return lineElement;
    });

    element.replaceChildren(...lineElements);
}

/** Shows a control's configured name on its label, in place of any name from the arranger. */
export function showConfiguredName(control, name) {
    const element = labelElementOf(control, control.controlKind);
    control.classList.remove('has-arranger-name');

    if (element)
        applyLabelLines(element, labelLinesFor(control, name));
}

/**
 * Shows a name from the arranger on a button in place of its configured name, as plain text
 * on at most three lines; an empty or missing name brings the configured name back.
 */
export function showArrangerName(control, name) {
    const shown = typeof name === 'string' ? name.replace(/\s+/gu, ' ').trim() : '';

    if (shown === '') {
        if (control.classList.contains('has-arranger-name'))
            showConfiguredName(control, control.controlConfiguration.name);
        return;
    }

    const label = control.ownerDocument.createElement('span');
    label.className = 'arranger-name';
    label.textContent = shown;
    control.replaceChildren(label);
    control.classList.add('has-arranger-name');
}

/** A folder's or a browser's icon; the style sheet draws it. */
export function browserIcon(kind) {
    const icon = document.createElement('span');
    icon.className = 'tomber-entry-icon';
    icon.setAttribute('data-icon', kind);
    icon.setAttribute('aria-hidden', 'true');
    return icon;
}

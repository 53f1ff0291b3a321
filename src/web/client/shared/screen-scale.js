/**
 * Screen pixels per canvas pixel of an element, across and down, so that distances mean the
 * same on every screen whatever the layout's scaling; 1 for an element without a size.
 */
export function screenScale(element) {
    const width = element.offsetWidth;
    const height = element.offsetHeight;
    const box = element.getBoundingClientRect();
    return { x: width > 0 ? box.width / width : 1, y: height > 0 ? box.height / height : 1 };
}

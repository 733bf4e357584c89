// Every function answers a boolean and never throws. Pass exactly the arguments shown: with one
// more or one fewer, a window function changes nothing and answers false (so
// `handles.forEach(makePalette)`, which passes three, does nothing). Call them on the main thread,
// which owns the windows.

/**
 * The native handle of a window's view, as `getNativeWindowHandle()` of an open window gives it: 8
 * bytes that hold the view's pointer in the machine's byte order. Any typed array or DataView of
 * exactly 8 bytes will do (a Buffer is a Uint8Array); with any other value, or any other length,
 * the window functions answer false. The handle is not checked further: it must be a live view's.
 */
export type ViewHandle = ArrayBufferView;

/**
 * Makes the host's web-content views accept mouse events while the application is inactive, for the
 * rest of the process; it cannot be undone. Any arguments are ignored. True when the views' class
 * and its method were found, so false outside the script host.
 */
export function allowMouseEventsWhenInactive(): boolean;

/**
 * Keeps the view's window from activating the application; it cannot be undone. True when the view
 * has a window and the window supports it.
 */
export function preventActivation(handle: ViewHandle): boolean;

/**
 * Hides (true) or shows (false) the minimise and zoom buttons of the view's window, unless its
 * close button is hidden, in which case nothing changes. A flag that is not a boolean counts as
 * false. True when the view has a window, whether or not a button changed.
 */
export function hideButtons(
    handle: ViewHandle, miniaturizeHidden: boolean, zoomHidden: boolean): boolean;

/**
 * Gives the view's window a palette's collection behaviour: out of window cycling, allowed beside a
 * full-screen window but never full screen itself, and neither on every space nor following the
 * active one. Only the last can be given back, with `setMovesToActiveSpace`. True when the view has
 * a window.
 */
export function makePalette(handle: ViewHandle): boolean;

/**
 * Sets whether the view's window moves to the active desktop space when it is activated. A flag
 * that is not a boolean counts as false. True when the view has a window.
 */
export function setMovesToActiveSpace(handle: ViewHandle, movesToActiveSpace: boolean): boolean;

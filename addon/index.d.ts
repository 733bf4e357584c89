/// <reference types="node" />

/**
 * The native handle of a window's view: a Buffer of exactly 8 bytes holding the view's pointer in
 * the machine's byte order. Anything else makes the window functions answer false.
 */
export type ViewHandle = Buffer;

/**
 * Makes the host's web-content views accept mouse events while the application is inactive, for the
 * rest of the process. Arguments are ignored. True when the views' class and its method were found.
 */
export function allowMouseEventsWhenInactive(): boolean;

/** Keeps the view's window from activating the application. True when the window supports it. */
export function preventActivation(handle: ViewHandle): boolean;

/**
 * Hides (true) or shows (false) the minimise and zoom buttons of the view's window, unless its
 * close button is hidden. A flag that is not a boolean counts as false. True when the view has a
 * window.
 */
export function hideButtons(
    handle: ViewHandle, miniaturizeHidden: boolean, zoomHidden: boolean): boolean;

/**
 * Gives the view's window a palette's collection behaviour: out of window cycling, allowed beside a
 * full-screen window but never full screen itself, and neither on every space nor following the
 * active one. True when the view has a window.
 */
export function makePalette(handle: ViewHandle): boolean;

/**
 * Sets whether the view's window moves to the active desktop space when it is activated. A flag
 * that is not a boolean counts as false. True when the view has a window.
 */
export function setMovesToActiveSpace(handle: ViewHandle, movesToActiveSpace: boolean): boolean;

'use strict';
// Calls each of the package's five functions once, on a window of the window-host test module
// (APPKIT_HOST_NODE), and prints what they answered and the window they left, as JSON. Both the
// CommonJS and the ES consumer run it with the functions as they loaded them.

const host = require(process.env.APPKIT_HOST_NODE);

module.exports = function exercise(trellane) {
    host.defineClass('RenderWidgetHostViewCocoa', {acceptsMouseEventsWhenInactive: false});
    const handle = host.createWindow({collectionBehavior: 0x81});
    const answers = {
        allowMouseEventsWhenInactive: trellane.allowMouseEventsWhenInactive(),
        preventActivation: trellane.preventActivation(handle),
        hideButtons: trellane.hideButtons(handle, true, true),
        makePalette: trellane.makePalette(handle),
        setMovesToActiveSpace:
            trellane.setMovesToActiveSpace(new DataView(handle.buffer, handle.byteOffset, 8), true),
        zeroHandle: trellane.makePalette(new Uint8Array(8)),
    };
    console.log(JSON.stringify({
        answers,
        window: host.window(handle),
        acceptsMouseEventsWhenInactive:
            host.acceptsMouseEventsWhenInactive('RenderWidgetHostViewCocoa'),
    }));
};

#pragma once
// The Trellane window module: one registration function and the native callbacks of its five script
// functions. Every callback runs synchronously on the calling thread (the host's main thread, which
// owns the windows), never throws into script, answers a script boolean and gives the empty value
// only when that boolean cannot be made.

#include <node_api.h>
#include <objc/objc.h>

extern "C" {

// The module entry, the module's only exported symbol: puts each of the five functions on
// `exports` (a function that cannot be made is left out) and gives `exports` back.
NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env, napi_value exports);

}  // extern "C"

// allowMouseEventsWhenInactive(): makes "RenderWidgetHostViewCocoa" answer yes to
// "acceptsMouseEventsWhenInactive". Arguments are ignored. True when the class and a method to
// replace (its own or an inherited one) were found.
napi_value AllowMouseEventsWhenInactive(napi_env env, napi_callback_info info);

// preventActivation(handle): sends "_setPreventsActivation:" yes to the view's window. True when
// the window answers it.
napi_value PreventActivation(napi_env env, napi_callback_info info);

// hideButtons(handle, miniaturizeHidden, zoomHidden): unless the close button is hidden, hides or
// shows the minimise and zoom buttons (a flag that is not a boolean counts as false). True when the
// view has a window.
napi_value HideButtons(napi_env env, napi_callback_info info);

// makePalette(handle): gives the view's window the palette collection behaviour. True when the view
// has a window.
napi_value MakePalette(napi_env env, napi_callback_info info);

// setMovesToActiveSpace(handle, flag): sets or clears "move to active space" on the view's window.
// True when the view has a window.
napi_value SetMovesToActiveSpace(napi_env env, napi_callback_info info);

// The implementation that replaces "acceptsMouseEventsWhenInactive": always yes.
BOOL AcceptsMouseEventsWhenInactive(id self, SEL _cmd);

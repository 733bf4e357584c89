#include "addon/Trellane.h"

#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>
#include <objc/NSObjCRuntime.h>
#include <objc/runtime.h>

#include <cstddef>
#include <cstring>

namespace {

// Behaviour bits that a palette clears, then sets: it joins no space on its own and follows no
// activation, stays out of window cycling, and may stand beside a full-screen window but never
// become one.
constexpr NSWindowCollectionBehavior paletteClearMask =
    NSWindowCollectionBehaviorCanJoinAllSpaces | NSWindowCollectionBehaviorMoveToActiveSpace |
    NSWindowCollectionBehaviorIgnoresCycle | NSWindowCollectionBehaviorFullScreenPrimary |
    NSWindowCollectionBehaviorFullScreenAuxiliary;
constexpr NSWindowCollectionBehavior paletteSetMask =
    NSWindowCollectionBehaviorIgnoresCycle | NSWindowCollectionBehaviorFullScreenAuxiliary;
static_assert(paletteClearMask == 0x1C3 && paletteSetMask == 0x140);

constexpr std::size_t maxArguments = 3;
// A handle is the view's pointer, in the machine's byte order.
constexpr std::size_t handleLength = 8;
static_assert(sizeof(NSView*) == handleLength);

// The arguments of a window function: a view handle and up to two booleans.
struct WindowArguments {
    NSWindow* window = nullptr;  // nullptr also when the arguments did not fit
    bool flags[maxArguments - 1] = {false, false};
};

// Takes exactly `count` arguments: a view handle, then `count - 1` flags read as booleans (a value
// that is not a boolean stays false).
WindowArguments takeArguments(napi_env env, napi_callback_info info, std::size_t count) {
    WindowArguments arguments;
    napi_value argv[maxArguments] = {};
    std::size_t argc = count;
    if (napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr) != napi_ok || argc != count) {
        return arguments;
    }
    // Node.js before 20 does not check the kind in napi_get_buffer_info and aborts the whole host
    // on anything but a Buffer, so the kind is asked first.
    bool isBuffer = false;
    if (napi_is_buffer(env, argv[0], &isBuffer) != napi_ok || !isBuffer) {
        return arguments;
    }
    void* data = nullptr;
    std::size_t length = 0;
    if (napi_get_buffer_info(env, argv[0], &data, &length) != napi_ok || length != handleLength) {
        return arguments;
    }
    for (std::size_t index = 1; index < count; ++index) {
        napi_get_value_bool(env, argv[index], &arguments.flags[index - 1]);
    }
    NSView* view = nullptr;
    std::memcpy(&view, data, sizeof view);
    // The handle is whatever script passed, unchecked; asking it for its window is a message that
    // does not read through the pointer.
    arguments.window = NSView::windowOf(view);
    return arguments;
}

// The script boolean of `result`, or the empty value when it cannot be made.
napi_value answer(napi_env env, bool result) {
    napi_value value = nullptr;
    if (napi_get_boolean(env, result, &value) != napi_ok) {
        return nullptr;
    }
    return value;
}

struct Export {
    const char* name;
    napi_callback callback;
};

// The module table, in registration order.
constexpr Export moduleTable[] = {
    {"allowMouseEventsWhenInactive", AllowMouseEventsWhenInactive},
    {"preventActivation", PreventActivation},
    {"hideButtons", HideButtons},
    {"makePalette", MakePalette},
    {"setMovesToActiveSpace", SetMovesToActiveSpace},
};

}  // namespace

BOOL AcceptsMouseEventsWhenInactive(id, SEL) {
    return YES;
}

napi_value AllowMouseEventsWhenInactive(napi_env env, napi_callback_info) {
    Class viewClass = NSClassFromString("RenderWidgetHostViewCocoa");
    SEL selector = NSSelectorFromString("acceptsMouseEventsWhenInactive");
    if (viewClass == nullptr) {
        return answer(env, false);
    }
    Method method = class_getInstanceMethod(viewClass, selector);
    if (method == nullptr) {
        return answer(env, false);
    }
    class_replaceMethod(viewClass, selector, reinterpret_cast<IMP>(AcceptsMouseEventsWhenInactive),
                        method_getTypeEncoding(method));
    return answer(env, true);
}

napi_value PreventActivation(napi_env env, napi_callback_info info) {
    const WindowArguments arguments = takeArguments(env, info, 1);
    SEL selector = NSSelectorFromString("_setPreventsActivation:");
    if (arguments.window == nullptr || !arguments.window->respondsToSelector(selector)) {
        return answer(env, false);
    }
    arguments.window->_setPreventsActivation(true);
    return answer(env, true);
}

napi_value HideButtons(napi_env env, napi_callback_info info) {
    const WindowArguments arguments = takeArguments(env, info, 3);
    NSWindow* window = arguments.window;
    if (window == nullptr) {
        return answer(env, false);
    }
    // The other two buttons change only while the close button shows or is absent. A missing
    // button, like a message to nil, changes nothing.
    NSButton* close = window->standardWindowButton(NSWindowCloseButton);
    if (close == nullptr || !close->isHidden()) {
        if (NSButton* miniaturize = window->standardWindowButton(NSWindowMiniaturizeButton)) {
            miniaturize->setHidden(arguments.flags[0]);
        }
        if (NSButton* zoom = window->standardWindowButton(NSWindowZoomButton)) {
            zoom->setHidden(arguments.flags[1]);
        }
    }
    return answer(env, true);
}

napi_value MakePalette(napi_env env, napi_callback_info info) {
    NSWindow* window = takeArguments(env, info, 1).window;
    if (window == nullptr) {
        return answer(env, false);
    }
    window->setCollectionBehavior((window->collectionBehavior() & ~paletteClearMask) |
                                  paletteSetMask);
    return answer(env, true);
}

napi_value SetMovesToActiveSpace(napi_env env, napi_callback_info info) {
    const WindowArguments arguments = takeArguments(env, info, 2);
    NSWindow* window = arguments.window;
    if (window == nullptr) {
        return answer(env, false);
    }
    constexpr NSWindowCollectionBehavior moves = NSWindowCollectionBehaviorMoveToActiveSpace;
    window->setCollectionBehavior((window->collectionBehavior() & ~moves) |
                                  (arguments.flags[0] ? moves : 0));
    return answer(env, true);
}

extern "C" napi_value napi_register_module_v1(napi_env env, napi_value exports) {
    for (const Export& entry : moduleTable) {
        napi_value function = nullptr;
        if (napi_create_function(env, entry.name, NAPI_AUTO_LENGTH, entry.callback, nullptr,
                                 &function) == napi_ok) {
            napi_set_named_property(env, exports, entry.name, function);
        }
    }
    return exports;
}

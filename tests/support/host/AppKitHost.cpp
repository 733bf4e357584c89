// appkit-host.node: the window-host test module. It plays the script host's side of the window
// module: it makes windows and views in the AppKit stand-in, defines classes in the run-time
// stand-in, and reports their state back to script. Invalid arguments throw a TypeError that says
// what was expected.

#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>
#include <node_api.h>
#include <objc/NSObjCRuntime.h>
#include <objc/runtime.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// What the module made since the last reset. The windows own their content views.
struct HostState {
    // A handle given to script is only the address of a view and keeps nothing alive. These lists
    // hold the objects behind the handles until reset clears them, so each new window or view has
    // to be stored here before its handle is returned.
    std::vector<std::shared_ptr<NSWindow>> windows;
    std::vector<std::shared_ptr<NSView>> views;
    std::vector<Class> classes;  // in definition order, so subclasses come after their superclasses
};

// One instance for the whole process, built on the first call and shared by all the functions
// below that make or forget objects.
HostState& state() {
    static HostState instance;
    return instance;
}

// Used on both sides: defineClass registers its methods under this encoding, and
// acceptsMouseEventsWhenInactive refuses to call a method whose encoding differs from it.
constexpr const char* booleanMethodTypes = "c16@0:8";  // BOOL (id self, SEL _cmd)
// This is 2^53 - 1. Up to this limit each whole number has a double of its own, so a value from
// script converts to an integer and back without change.
constexpr double largestExactInteger = 9007199254740991.0;

// Thrown into script as a TypeError with `message`; caught at each function's edge.
struct ArgumentError {
    std::string message;
};

// Thrown into script as an Error: the stand-in is in a state that the module cannot report.
struct HostError {
    std::string message;
};

// Turns a failed Node-API status into a HostError, which guarded() rethrows into script as an
// Error. The error info describes the latest Node-API call only, so it has to be fetched before
// any other call is made.
void check(napi_env env, napi_status status) {
    if (status != napi_ok) {
        const napi_extended_error_info* info = nullptr;
        napi_get_last_error_info(env, &info);
        throw HostError{std::string("Node-API call failed: ") +
                        (info != nullptr && info->error_message != nullptr ? info->error_message
                                                                           : "unknown error")};
    }
}

std::vector<napi_value> arguments(napi_env env, napi_callback_info info, std::string_view function,
                                  std::size_t maximum) {
    // argc goes in as the capacity of argv and comes back as the number of arguments that script
    // really passed. Node-API copies no more than the capacity, so a surplus shows only in the
    // count: createView(1) has maximum 0 and gets argc 1, which is refused below.
    std::size_t argc = maximum;
    std::vector<napi_value> argv(maximum);
    check(env, napi_get_cb_info(env, info, &argc, argv.data(), nullptr, nullptr));
    if (argc > maximum) {
        throw ArgumentError{std::string(function) + " takes at most " + std::to_string(maximum) +
                            " argument(s), not " + std::to_string(argc)};
    }
    // Node-API fills unused places with undefined. Cutting them off leaves argv with just the
    // passed arguments, possibly none, which is why callers test its size before they index it.
    argv.resize(argc);
    return argv;
}

napi_valuetype typeOf(napi_env env, napi_value value) {
    napi_valuetype type = napi_undefined;
    check(env, napi_typeof(env, value, &type));
    return type;
}

// nullptr stands for an argument that was not passed or a property of an options object that was
// not given. A script null does not count as absent, so an option set to null reaches the type
// check and is refused.
bool isAbsent(napi_env env, napi_value value) {
    return value == nullptr || typeOf(env, value) == napi_undefined;
}

std::string stringValue(napi_env env, napi_value value) {
    std::size_t length = 0;
    // The first call, without a buffer, only measures the text in bytes, leaving out the
    // terminator. The second needs room for that terminator: "hidden" gives length 6, a buffer of
    // 7 and a final resize to 6. The value must already be a string, or check() throws.
    check(env, napi_get_value_string_utf8(env, value, nullptr, 0, &length));
    std::string text(length + 1, '\0');
    check(env, napi_get_value_string_utf8(env, value, text.data(), text.size(), &length));
    text.resize(length);
    return text;
}

std::string requireString(napi_env env, napi_value value, const std::string& what) {
    if (value == nullptr || typeOf(env, value) != napi_string) {
        throw ArgumentError{what + " must be a string"};
    }
    return stringValue(env, value);
}

// Keeps "not given" apart from false, so that each caller picks its own default: createWindow uses
// false for the hidden flags and true for answersPreventsActivation, while defineClass adds no
// method at all.
std::optional<bool> optionalBoolean(napi_env env, napi_value value, const std::string& what) {
    if (isAbsent(env, value)) {
        return std::nullopt;
    }
    if (typeOf(env, value) != napi_boolean) {
        throw ArgumentError{what + " must be a boolean"};
    }
    bool flag = false;
    check(env, napi_get_value_bool(env, value, &flag));
    return flag;
}

// An options object: nothing, or an object whose keys are all in `known`.
std::optional<napi_value> optionsObject(napi_env env, napi_value value, const std::string& what,
                                        std::initializer_list<std::string_view> known) {
    if (isAbsent(env, value)) {
        return std::nullopt;
    }
    // napi_typeof reports an array as a plain object, so arrays need this test of their own. A
    // script null has its own type and fails the object test below.
    bool isArray = false;
    check(env, napi_is_array(env, value, &isArray));
    if (typeOf(env, value) != napi_object || isArray) {
        throw ArgumentError{what + " must be an object"};
    }
    // Refusing unknown keys makes a misspelt option fail loudly instead of silently leaving the
    // default in force. The names come back as strings, so stringValue can read them without a
    // type check.
    napi_value names = nullptr;
    check(env, napi_get_property_names(env, value, &names));
    std::uint32_t count = 0;
    check(env, napi_get_array_length(env, names, &count));
    for (std::uint32_t index = 0; index < count; ++index) {
        napi_value name = nullptr;
        check(env, napi_get_element(env, names, index, &name));
        const std::string key = stringValue(env, name);
        bool isKnown = false;
        std::string list;
        // The loop runs on after a match because it also builds the list of known keys for the
        // message, for example "superclass, acceptsMouseEventsWhenInactive".
        for (std::string_view option : known) {
            isKnown = isKnown || option == key;
            list += (list.empty() ? "" : ", ") + std::string(option);
        }
        if (!isKnown) {
            throw ArgumentError{what + " has an unknown key '" + key + "' (known: " + list + ")"};
        }
    }
    return value;
}

// Missing options give nullptr and a missing key gives undefined. isAbsent accepts both, so
// callers need not tell the two cases apart.
napi_value property(napi_env env, std::optional<napi_value> object, const char* name) {
    if (!object) {
        return nullptr;
    }
    napi_value value = nullptr;
    check(env, napi_get_named_property(env, *object, name, &value));
    return value;
}

napi_value handleOf(napi_env env, const NSView* view) {
    napi_value buffer = nullptr;
    // sizeof view is the size of the pointer, not of the NSView: the Buffer receives a copy of the
    // address itself, which viewOfHandle reads back.
    check(env, napi_create_buffer_copy(env, sizeof view, &view, nullptr, &buffer));
    return buffer;
}

NSView* viewOfHandle(napi_env env, napi_value value) {
    bool isBuffer = false;
    if (value != nullptr) {
        // A missing argument arrives as nullptr and must not be passed to Node-API; isBuffer then
        // stays false and the call ends in the same TypeError as a value of the wrong type.
        check(env, napi_is_buffer(env, value, &isBuffer));
    }
    if (!isBuffer) {
        throw ArgumentError{"window: the handle must be a Buffer"};
    }
    void* data = nullptr;
    std::size_t length = 0;
    check(env, napi_get_buffer_info(env, value, &data, &length));
    // The length has to match before the copy below, which reads a whole pointer from the Buffer.
    // Only the size is checked: the bytes must come from createWindow or createView to name a
    // view.
    if (length != sizeof(NSView*)) {
        throw ArgumentError{"window: the handle must be 8 bytes long, not " +
                            std::to_string(length)};
    }
    NSView* view = nullptr;
    // Copying the bytes avoids reading a pointer through an address that may not be aligned for
    // one.
    std::memcpy(&view, data, sizeof view);
    return view;
}

napi_value boolean(napi_env env, bool flag) {
    napi_value value = nullptr;
    check(env, napi_get_boolean(env, flag, &value));
    return value;
}

napi_value null(napi_env env) {
    napi_value value = nullptr;
    check(env, napi_get_null(env, &value));
    return value;
}

napi_value undefined(napi_env env) {
    napi_value value = nullptr;
    check(env, napi_get_undefined(env, &value));
    return value;
}

void setProperty(napi_env env, napi_value object, const char* name, napi_value value) {
    check(env, napi_set_named_property(env, object, name, value));
}

// AnswersYes and AnswersNo must keep exactly the signature that booleanMethodTypes encodes,
// because they are called through a function pointer of that type.
BOOL AnswersYes(id, SEL) {
    return YES;
}

BOOL AnswersNo(id, SEL) {
    return NO;
}

// createWindow(options?) -> the handle of the new window's content view.
napi_value CreateWindow(napi_env env, napi_callback_info info) {
    const auto argv = arguments(env, info, "createWindow", 1);
    const auto options =
        optionsObject(env, argv.empty() ? nullptr : argv[0], "createWindow: options",
                      {"collectionBehavior", "closeButton", "miniaturizeHidden", "zoomHidden",
                       "answersPreventsActivation"});

    NSWindowCollectionBehavior behavior = 0;
    if (napi_value value = property(env, options, "collectionBehavior"); !isAbsent(env, value)) {
        // The start value of -1 fails the range test, so a value that is not a number gets the
        // same message as one out of range.
        double number = -1;
        if (typeOf(env, value) == napi_number) {
            check(env, napi_get_value_double(env, value, &number));
        }
        // The test is written as a negated whole so that NaN, for which every comparison is false,
        // is refused too. 1.5 fails the floor comparison, and infinity fails the upper limit. What
        // passes can be cast to the integer type without loss.
        if (!(number >= 0 && number <= largestExactInteger && std::floor(number) == number)) {
            throw ArgumentError{
                "createWindow: collectionBehavior must be a whole number from 0 to 2^53 - 1"};
        }
        behavior = static_cast<NSWindowCollectionBehavior>(number);
    }
    std::string closeButton = "shown";
    if (napi_value value = property(env, options, "closeButton"); !isAbsent(env, value)) {
        closeButton = requireString(env, value, "createWindow: closeButton");
        if (closeButton != "shown" && closeButton != "hidden" && closeButton != "absent") {
            throw ArgumentError{
                "createWindow: closeButton must be \"shown\", \"hidden\" or "
                "\"absent\", not \"" +
                closeButton + "\""};
        }
    }
    const bool miniaturizeHidden = optionalBoolean(env, property(env, options, "miniaturizeHidden"),
                                                   "createWindow: miniaturizeHidden")
                                       .value_or(false);
    const bool zoomHidden =
        optionalBoolean(env, property(env, options, "zoomHidden"), "createWindow: zoomHidden")
            .value_or(false);
    const bool answersPreventsActivation =
        optionalBoolean(env, property(env, options, "answersPreventsActivation"),
                        "createWindow: answersPreventsActivation")
            .value_or(true);

    constexpr NSRect contentRect{0, 0, 800, 600};
    NSWindowStyleMask style =
        NSWindowStyleMaskTitled | NSWindowStyleMaskMiniaturizable | NSWindowStyleMaskResizable;
    // The close button is left out through the style mask, whereas "hidden" creates the button and
    // hides it. window() reports the first as null and the second as true.
    if (closeButton != "absent") {
        style |= NSWindowStyleMaskClosable;
    }
    auto window = std::make_shared<NSWindow>(contentRect, style);
    window->setContentView(std::make_shared<NSView>(contentRect));
    window->setCollectionBehavior(behavior);
    // The close button is null when the style lacks NSWindowStyleMaskClosable. The other two
    // buttons are used without a test because their style bits are set for every window made here.
    if (NSButton* close = window->standardWindowButton(NSWindowCloseButton)) {
        close->setHidden(closeButton == "hidden");
    }
    window->standardWindowButton(NSWindowMiniaturizeButton)->setHidden(miniaturizeHidden);
    window->standardWindowButton(NSWindowZoomButton)->setHidden(zoomHidden);
    window->setAnswersPreventsActivation(answersPreventsActivation);
    // All options were checked before the window was built, so a refused argument adds nothing to
    // the state. The window is stored before its handle is made, since the local pointer goes away
    // on return.
    state().windows.push_back(window);
    return handleOf(env, window->contentView().get());
}

// createView() -> the handle of a view in no window.
napi_value CreateView(napi_env env, napi_callback_info info) {
    // Called only for its check: with a maximum of 0, any argument throws.
    arguments(env, info, "createView", 0);
    auto view = std::make_shared<NSView>(NSRect{0, 0, 100, 100});
    state().views.push_back(view);
    return handleOf(env, view.get());
}

// window(handle) -> the state of the view's window, or null for a view in no window.
napi_value Window(napi_env env, napi_callback_info info) {
    const auto argv = arguments(env, info, "window", 1);
    NSWindow* window = NSView::windowOf(viewOfHandle(env, argv.empty() ? nullptr : argv[0]));
    if (window == nullptr) {
        return null(env);
    }
    napi_value result = nullptr;
    check(env, napi_create_object(env, &result));
    napi_value behavior = nullptr;
    // Script numbers are doubles, so a behavior within the limit that createWindow sets is
    // reported exactly.
    check(env,
          napi_create_double(env, static_cast<double>(window->collectionBehavior()), &behavior));
    setProperty(env, result, "collectionBehavior", behavior);
    // Gives null for a button that the window does not have, so script can tell a missing button
    // from a visible one, which gives false.
    const auto hidden = [&](NSWindowButton kind) {
        const NSButton* button = window->standardWindowButton(kind);
        return button != nullptr ? boolean(env, button->isHidden()) : null(env);
    };
    setProperty(env, result, "closeHidden", hidden(NSWindowCloseButton));
    setProperty(env, result, "miniaturizeHidden", hidden(NSWindowMiniaturizeButton));
    setProperty(env, result, "zoomHidden", hidden(NSWindowZoomButton));
    setProperty(env, result, "preventsActivation", boolean(env, window->preventsActivation()));
    return result;
}

// defineClass(name, {superclass?, acceptsMouseEventsWhenInactive?}) -> undefined.
napi_value DefineClass(napi_env env, napi_callback_info info) {
    const auto argv = arguments(env, info, "defineClass", 2);
    const std::string name =
        requireString(env, argv.empty() ? nullptr : argv[0], "defineClass: the class name");
    if (name.empty()) {
        throw ArgumentError{"defineClass: the class name must not be empty"};
    }
    const auto options =
        optionsObject(env, argv.size() < 2 ? nullptr : argv[1], "defineClass: options",
                      {"superclass", "acceptsMouseEventsWhenInactive"});
    // Without a superclass option this stays null and the new class becomes a root class.
    Class superclass = nullptr;
    if (napi_value value = property(env, options, "superclass"); !isAbsent(env, value)) {
        const std::string superclassName = requireString(env, value, "defineClass: superclass");
        // The superclass must already be defined, so script has to define classes from the top of
        // a hierarchy down. That order is also what makes the reverse disposal in reset correct.
        superclass = NSClassFromString(superclassName);
        if (superclass == nullptr) {
            throw ArgumentError{"defineClass: superclass '" + superclassName +
                                "' is not a defined class"};
        }
    }
    // Read before the class pair is allocated, so that a value of the wrong type throws without
    // leaving a half-made, unregistered class behind.
    const auto answer =
        optionalBoolean(env, property(env, options, "acceptsMouseEventsWhenInactive"),
                        "defineClass: acceptsMouseEventsWhenInactive");

    // The run-time gives null when the name is already taken, so defining the same name twice
    // without a reset in between is an error.
    Class cls = objc_allocateClassPair(superclass, name.c_str(), 0);
    if (cls == nullptr) {
        throw ArgumentError{"defineClass: a class named '" + name + "' already exists"};
    }
    // Tests whether the option was given, not its value: false still adds a method, one that
    // answers NO. With no option the class has no method of its own and inherits its superclass's
    // answer, if there is one.
    if (answer) {
        class_addMethod(cls, NSSelectorFromString("acceptsMouseEventsWhenInactive"),
                        reinterpret_cast<IMP>(*answer ? AnswersYes : AnswersNo),
                        booleanMethodTypes);
    }
    objc_registerClassPair(cls);
    // Recorded only after registration, so reset disposes of nothing but finished classes.
    state().classes.push_back(cls);
    return undefined(env);
}

// acceptsMouseEventsWhenInactive(className) -> what an instance answers, or null when the class or
// a method is missing.
napi_value AcceptsMouseEventsWhenInactive(napi_env env, napi_callback_info info) {
    const auto argv = arguments(env, info, "acceptsMouseEventsWhenInactive", 1);
    const std::string name = requireString(env, argv.empty() ? nullptr : argv[0],
                                           "acceptsMouseEventsWhenInactive: the class name");
    Class cls = NSClassFromString(name);
    SEL selector = NSSelectorFromString("acceptsMouseEventsWhenInactive");
    // The lookup also searches the superclasses, so a subclass defined without the option reports
    // the inherited answer. A null result covers both an unknown class and a class without the
    // method.
    Method method = cls ? class_getInstanceMethod(cls, selector) : nullptr;
    if (method == nullptr) {
        return null(env);
    }
    // Calling through the wrong function type would be undefined; a method put in under another
    // encoding is a fault of whoever put it there.
    if (std::strcmp(method_getTypeEncoding(method), booleanMethodTypes) != 0) {
        throw HostError{"acceptsMouseEventsWhenInactive: the method of '" + name +
                        "' has the type encoding \"" + method_getTypeEncoding(method) +
                        "\", not \"" + booleanMethodTypes + "\""};
    }
    const auto implementation =
        reinterpret_cast<BOOL (*)(id, SEL)>(method_getImplementation(method));
    // The method needs a receiver, so an instance is made for this single call and disposed of
    // before returning.
    id instance = class_createInstance(cls, 0);
    const BOOL accepts = implementation(instance, selector);
    object_dispose(instance);
    return boolean(env, accepts != NO);
}

// reset(): forgets every window, view and class the module made.
napi_value Reset(napi_env env, napi_callback_info info) {
    arguments(env, info, "reset", 0);
    HostState& host = state();
    host.windows.clear();
    host.views.clear();
    // Goes backwards because a class must not be disposed of while it still has subclasses. If A
    // was defined first and B extends it, B goes first and then A.
    for (auto cls = host.classes.rbegin(); cls != host.classes.rend(); ++cls) {
        objc_disposeClassPair(*cls);
    }
    host.classes.clear();
    return undefined(env);
}

// noop(...): does nothing and gives undefined; the baseline of the call benchmarks.
napi_value Noop(napi_env, napi_callback_info) {
    return nullptr;
}

// readHandle(handle): reads one 8-byte Buffer argument the way every window function must, through
// napi_get_cb_info, napi_is_buffer and napi_get_buffer_info, and answers a boolean; does nothing
// else. The baseline of what a window function costs beyond its unavoidable Node-API work.
napi_value ReadHandle(napi_env env, napi_callback_info info) {
    napi_value argv[1] = {};
    std::size_t argc = 1;
    void* data = nullptr;
    std::size_t length = 0;
    bool isBuffer = false;
    // Each step runs only if the one before it succeeded, so argv[0] is not examined unless
    // exactly one argument came. Any failure makes the answer false: the statuses are compared
    // directly, because check() would throw and no guarded() wrapper catches it here.
    const bool read = napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr) == napi_ok &&
                      argc == 1 && napi_is_buffer(env, argv[0], &isBuffer) == napi_ok && isBuffer &&
                      napi_get_buffer_info(env, argv[0], &data, &length) == napi_ok && length == 8;
    napi_value result = nullptr;
    napi_get_boolean(env, read, &result);
    return result;
}

// Runs one function, turning its errors into script exceptions.
template <napi_value (*function)(napi_env, napi_callback_info)>
napi_value guarded(napi_env env, napi_callback_info info) {
    // A C++ exception must not cross into the Node-API caller, so it ends here. ArgumentError and
    // HostError do not derive from std::exception and need handlers of their own; the last handler
    // takes library errors such as a failed allocation.
    try {
        return function(env, info);
    } catch (const ArgumentError& error) {
        napi_throw_type_error(env, nullptr, error.message.c_str());
    } catch (const HostError& error) {
        napi_throw_error(env, nullptr, error.message.c_str());
    } catch (const std::exception& error) {
        napi_throw_error(env, nullptr, error.what());
    }
    // The script exception is pending by now, so the return value is not used.
    return nullptr;
}

}  // namespace

// The macro declares the module's entry function and supplies its `env` and `exports` parameters.
NAPI_MODULE_INIT() {
    // Functions that can throw a C++ exception must be registered through guarded. noop and
    // readHandle throw none and are registered bare, so their timings do not include the wrapper.
    const napi_property_descriptor functions[] = {
        {"createWindow", nullptr, guarded<CreateWindow>, nullptr, nullptr, nullptr, napi_default,
         nullptr},
        {"createView", nullptr, guarded<CreateView>, nullptr, nullptr, nullptr, napi_default,
         nullptr},
        {"window", nullptr, guarded<Window>, nullptr, nullptr, nullptr, napi_default, nullptr},
        {"defineClass", nullptr, guarded<DefineClass>, nullptr, nullptr, nullptr, napi_default,
         nullptr},
        {"acceptsMouseEventsWhenInactive", nullptr, guarded<AcceptsMouseEventsWhenInactive>,
         nullptr, nullptr, nullptr, napi_default, nullptr},
        {"reset", nullptr, guarded<Reset>, nullptr, nullptr, nullptr, napi_default, nullptr},
        {"noop", nullptr, Noop, nullptr, nullptr, nullptr, napi_default, nullptr},
        {"readHandle", nullptr, ReadHandle, nullptr, nullptr, nullptr, napi_default, nullptr},
    };
    if (napi_define_properties(env, exports, std::size(functions), functions) != napi_ok) {
        return nullptr;
    }
    return exports;
}

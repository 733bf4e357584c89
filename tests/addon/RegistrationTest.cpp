// The module against a Node-API host of the test's own: its napi_* functions below take the place
// of Node.js, so that each can be made to fail. The module may call only these seven; any other
// would fail to link.

#include "addon/Trellane.h"

#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

// The host's picture of one script value. A napi_value in this file is the address of a FakeValue,
// and `kind` says which other fields count: `flag` for a boolean, `bytes` for a Buffer, `name` and
// `callback` for a function, `properties` for an object. One made from `{}` is undefined.
struct FakeValue {
    enum class Kind { undefined, object, function, boolean, buffer, number };
    Kind kind = Kind::undefined;
    bool flag = false;
    std::vector<unsigned char> bytes{};
    std::string name{};
    napi_callback callback = nullptr;
    std::vector<std::pair<std::string, napi_value>> properties{};
};

// What a script call hands to a callback.
struct FakeCallbackInfo {
    std::vector<napi_value> args;
};

// One napi_get_cb_info request: how many slots, and whether the receiver or the data were asked
// for.
struct ArgumentRequest {
    // Taken from `*argc` as the module passed it in, before the host overwrites it with the number
    // of arguments given.
    std::size_t slots;
    bool receiver;
    bool data;
    friend bool operator==(const ArgumentRequest&, const ArgumentRequest&) = default;
};

// The state behind napi_env: the napi_* functions reach it through `host(env)`. Tests set the fail
// switches before a call, and the functions record what they were asked, so a test can check the
// attempts as well as the results.
struct FakeHost {
    std::deque<FakeValue> values;  // a deque keeps every value where it is
    // The one function name whose creation fails; other names are still created.
    std::string failCreateFunctionFor;
    bool failSetNamedProperty = false;
    bool failGetCbInfo = false;
    bool failGetBoolean = false;
    std::vector<std::string> createdNames;
    std::vector<std::string> setNames;
    std::vector<ArgumentRequest> argumentRequests;
    // Set when napi_get_buffer_info is handed something that is not a Buffer: Node.js before 20
    // aborts the host there.
    bool bufferInfoOfNonBuffer = false;

    // Values are only added, so a handle stays valid as long as the host does, also when later
    // calls add more.
    napi_value make(FakeValue value) {
        values.push_back(std::move(value));
        return reinterpret_cast<napi_value>(&values.back());
    }
    napi_value boolean(bool flag) { return make({.kind = FakeValue::Kind::boolean, .flag = flag}); }
    // The Buffer holds the bytes of the pointer itself, not of the view it points to, so the view
    // must still be alive when the module uses them.
    napi_value handle(const NSView* view) {
        FakeValue value{.kind = FakeValue::Kind::buffer};
        value.bytes.resize(sizeof view);
        std::memcpy(value.bytes.data(), &view, sizeof view);
        return make(std::move(value));
    }
};

FakeHost& host(napi_env env) {
    return *reinterpret_cast<FakeHost*>(env);
}

// Requires a handle that came from `make`. A null one would be dereferenced, which is why tests
// assert that a result is not null before they look into it.
FakeValue& value(napi_value handle) {
    return *reinterpret_cast<FakeValue*>(handle);
}

}  // namespace

extern "C" {

napi_status napi_create_function(napi_env env, const char* utf8name, size_t length,
                                 napi_callback cb, void* data, napi_value* result) {
    FakeHost& fake = host(env);
    // Recorded before any check, so `createdNames` lists the attempts, including the one that is
    // made to fail.
    fake.createdNames.push_back(utf8name);
    // The host accepts only a null-terminated name, no data pointer and a real callback. A
    // registration in any other form fails, and its name is then missing from the exports.
    if (length != NAPI_AUTO_LENGTH || data != nullptr || cb == nullptr) {
        return napi_invalid_arg;
    }
    if (fake.failCreateFunctionFor == utf8name) {
        return napi_generic_failure;
    }
    *result = fake.make({.kind = FakeValue::Kind::function, .name = utf8name, .callback = cb});
    return napi_ok;
}

napi_status napi_set_named_property(napi_env env, napi_value object, const char* utf8name,
                                    napi_value property) {
    FakeHost& fake = host(env);
    // Recorded before the failure switch is read: `setNames` holds the attempts, while the
    // object's `properties` holds only what was really set.
    fake.setNames.push_back(utf8name);
    if (fake.failSetNamedProperty) {
        return napi_generic_failure;
    }
    value(object).properties.emplace_back(utf8name, property);
    return napi_ok;
}

napi_status napi_get_cb_info(napi_env env, napi_callback_info cbinfo, size_t* argc,
                             napi_value* argv, napi_value* this_arg, void** data) {
    FakeHost& fake = host(env);
    // `*argc` has to be copied here, because the last step replaces it. The receiver and data
    // pointers are only noted and not written to.
    fake.argumentRequests.push_back({*argc, this_arg != nullptr, data != nullptr});
    if (fake.failGetCbInfo) {
        return napi_generic_failure;
    }
    const auto& args = reinterpret_cast<FakeCallbackInfo*>(cbinfo)->args;
    // As in Node-API, slots beyond the given arguments are filled with undefined, and `argc` then
    // reports how many were given. With 3 slots and 1 argument, slots 1 and 2 become undefined and
    // `argc` becomes 1.
    for (std::size_t slot = 0; slot < *argc; ++slot) {
        argv[slot] = slot < args.size() ? args[slot] : fake.make({});
    }
    *argc = args.size();
    return napi_ok;
}

napi_status napi_is_buffer(napi_env, napi_value candidate, bool* result) {
    *result = value(candidate).kind == FakeValue::Kind::buffer;
    return napi_ok;
}

napi_status napi_get_buffer_info(napi_env env, napi_value buffer, void** data, size_t* length) {
    FakeValue& fake = value(buffer);
    if (fake.kind != FakeValue::Kind::buffer) {
        // The flag is not reset, so a single wrong call among several still shows at the end of a
        // test.
        host(env).bufferInfoOfNonBuffer = true;
        return napi_invalid_arg;
    }
    *data = fake.bytes.data();
    *length = fake.bytes.size();
    return napi_ok;
}

napi_status napi_get_value_bool(napi_env, napi_value boolean, bool* result) {
    const FakeValue& fake = value(boolean);
    // On a mismatch `*result` is left untouched, so the caller has to look at the status before it
    // reads the flag.
    if (fake.kind != FakeValue::Kind::boolean) {
        return napi_boolean_expected;
    }
    *result = fake.flag;
    return napi_ok;
}

napi_status napi_get_boolean(napi_env env, bool flag, napi_value* result) {
    FakeHost& fake = host(env);
    // On failure no value is made and `*result` keeps what the caller put there.
    if (fake.failGetBoolean) {
        return napi_generic_failure;
    }
    *result = fake.boolean(flag);
    return napi_ok;
}

}  // extern "C"

namespace {

// The order matters: it is compared with the order in which functions are created and set. The
// same list supplies the parameters of the failing-function tests.
const std::vector<std::string> moduleNames = {"allowMouseEventsWhenInactive", "preventActivation",
                                              "hideButtons", "makePalette",
                                              "setMovesToActiveSpace"};

// Holds one host per test and passes its address as the environment. `load` must run before the
// exports are read or a function is called, since `exports_` is null until then.
class RegistrationTest : public ::testing::Test {
  protected:
    napi_env env() { return reinterpret_cast<napi_env>(&fake_); }

    // Loads the module into a fresh exports object and gives that object.
    napi_value load() {
        exports_ = fake_.make({.kind = FakeValue::Kind::object});
        // The returned handle is kept apart from `exports_` so that tests can check that the
        // module gives back the very object it was given.
        returned_ = napi_register_module_v1(env(), exports_);
        return exports_;
    }

    std::vector<std::string> exportedNames() const {
        std::vector<std::string> names;
        for (const auto& [name, function] : value(exports_).properties) {
            // Catches a function stored under another name than the one it was created with.
            EXPECT_EQ(value(function).name, name);
            names.push_back(name);
        }
        return names;
    }

    napi_callback callback(const std::string& name) const {
        for (const auto& [exported, function] : value(exports_).properties) {
            if (exported == name) {
                return value(function).callback;
            }
        }
        ADD_FAILURE() << name << " is not exported";
        return nullptr;
    }

    // Calls an exported function the way script would.
    napi_value call(const std::string& name, std::vector<napi_value> args) {
        // The argument record lives only for this call; napi_get_cb_info casts the opaque pointer
        // back to it.
        FakeCallbackInfo info{std::move(args)};
        return callback(name)(env(), reinterpret_cast<napi_callback_info>(&info));
    }

    FakeHost fake_;
    napi_value exports_ = nullptr;
    napi_value returned_ = nullptr;
};

TEST_F(RegistrationTest, RegistersTheFiveFunctionsInOrderAndGivesBackTheExports) {
    load();
    EXPECT_EQ(returned_, exports_);
    EXPECT_EQ(fake_.createdNames, moduleNames);
    EXPECT_EQ(exportedNames(), moduleNames);
}

// Every set fails here, yet the module must go on to try the remaining names and still return the
// exports.
TEST_F(RegistrationTest, AFailedSetNamedPropertyIsNotLookedAt) {
    fake_.failSetNamedProperty = true;
    load();
    EXPECT_EQ(returned_, exports_);
    EXPECT_EQ(fake_.setNames, moduleNames);
}

class FailingFunctionTest : public RegistrationTest,
                            public ::testing::WithParamInterface<std::string> {};

TEST_P(FailingFunctionTest, SkipsOnlyTheFunctionThatCannotBeMade) {
    fake_.failCreateFunctionFor = GetParam();
    load();
    std::vector<std::string> others = moduleNames;
    std::erase(others, GetParam());
    EXPECT_EQ(returned_, exports_);
    // The failing name is among the attempts too, which shows that the module carried on after it
    // instead of stopping there.
    EXPECT_EQ(fake_.createdNames, moduleNames);
    EXPECT_EQ(exportedNames(), others);
}

INSTANTIATE_TEST_SUITE_P(EachName, FailingFunctionTest, ::testing::ValuesIn(moduleNames),
                         [](const auto& info) { return info.param; });

// Each function with arguments that make it act on a live window.
struct Call {
    std::string name;
    std::size_t arguments;  // how many it reads
    std::vector<bool> flags;

    // GoogleTest finds this by argument-dependent lookup and prints the function's name for a
    // parameter instead of its raw bytes.
    friend void PrintTo(const Call& call, std::ostream* out) { *out << call.name; }
};

// The first reads no arguments, the others are the window functions.
const std::vector<Call> calls = {
    {"allowMouseEventsWhenInactive", 0, {}}, {"preventActivation", 1, {}},
    {"hideButtons", 3, {true, true}},        {"makePalette", 1, {}},
    {"setMovesToActiveSpace", 2, {true}},
};

class CallTest : public RegistrationTest, public ::testing::WithParamInterface<Call> {
  protected:
    void SetUp() override {
        // Loading comes before the test body sets a fail switch, so a switch affects the call
        // under test and not the registration.
        load();
        window_.setContentView(std::make_shared<NSView>(NSZeroRect));
    }

    // The view's handle comes first, then the flags, so for a window function `arguments` must be
    // one more than the number of flags. For hideButtons that is 3: the handle and two booleans.
    std::vector<napi_value> actingArguments() {
        std::vector<napi_value> args;
        if (GetParam().arguments > 0) {
            args.push_back(fake_.handle(window_.contentView().get()));
        }
        for (bool flag : GetParam().flags) {
            args.push_back(fake_.boolean(flag));
        }
        return args;
    }

    NSWindow window_{NSZeroRect, NSWindowStyleMaskTitled | NSWindowStyleMaskClosable |
                                     NSWindowStyleMaskMiniaturizable | NSWindowStyleMaskResizable};
};

TEST_P(CallTest, GivesTheEmptyValueWhenTheBooleanCannotBeMade) {
    fake_.failGetBoolean = true;
    // The arguments are built with the host's own `boolean`, which does not go through
    // napi_get_boolean, so the switch hits only the module's answer.
    EXPECT_EQ(call(GetParam().name, actingArguments()), nullptr);
    EXPECT_EQ(call(GetParam().name, {}), nullptr);
}

TEST_P(CallTest, AsksForExactlyItsArgumentsWithNoReceiverOrData) {
    const napi_value result = call(GetParam().name, actingArguments());
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(value(result).kind, FakeValue::Kind::boolean);
    // The whole list is compared, so a second request in the same call would fail as well. A
    // function without arguments must make no request.
    const std::vector<ArgumentRequest> expected =
        GetParam().arguments == 0
            ? std::vector<ArgumentRequest>{}
            : std::vector<ArgumentRequest>{{GetParam().arguments, false, false}};
    EXPECT_EQ(fake_.argumentRequests, expected);
}

INSTANTIATE_TEST_SUITE_P(EachFunction, CallTest, ::testing::ValuesIn(calls),
                         [](const auto& info) { return info.param.name; });

using WindowCallTest = CallTest;

TEST_P(WindowCallTest, AnswersFalseWhenTheArgumentsCannotBeRead) {
    fake_.failGetCbInfo = true;
    // The arguments would otherwise make the function act, so the failed read is the only thing
    // wrong with this call.
    const napi_value result = call(GetParam().name, actingArguments());
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(value(result).kind, FakeValue::Kind::boolean);
    EXPECT_FALSE(value(result).flag);
}

// The alias gives the same fixture a second suite name, which can then have its own parameters:
// the calls without the first, which reads no arguments and so has nothing to fail on.
INSTANTIATE_TEST_SUITE_P(EachWindowFunction, WindowCallTest,
                         ::testing::ValuesIn(calls.begin() + 1, calls.end()),
                         [](const auto& info) { return info.param.name; });

TEST_F(RegistrationTest, MakePaletteChangesTheWindowEvenWhenItsAnswerCannotBeMade) {
    load();
    NSWindow window(NSZeroRect, NSWindowStyleMaskTitled);
    window.setContentView(std::make_shared<NSView>(NSZeroRect));
    // This start value shares no bit with the expected 0x140, so the check cannot pass unless the
    // call has changed the behaviour.
    window.setCollectionBehavior(0x83);
    fake_.failGetBoolean = true;
    EXPECT_EQ(call("makePalette", {fake_.handle(window.contentView().get())}), nullptr);
    EXPECT_EQ(window.collectionBehavior(), 0x140u);
}

}  // namespace

namespace {

// Hosts whose napi_get_buffer_info does not check its argument abort on anything but a Buffer, so
// the module must never hand it one.
TEST_P(WindowCallTest, NeverAsksForTheBufferInfoOfANonBuffer) {
    // SetUp has already loaded the module; this gives a second exports object, and `call` uses the
    // latest one.
    load();
    const std::vector<napi_value> notBuffers = {fake_.boolean(true), fake_.make({}),
                                                fake_.make({.kind = FakeValue::Kind::number}),
                                                fake_.make({.kind = FakeValue::Kind::object})};
    for (const napi_value first : notBuffers) {
        std::vector<napi_value> arguments = actingArguments();
        // Only the handle is replaced and the flags stay valid, so the refusal comes from the
        // first argument. The index exists because each window function takes at least the handle.
        arguments[0] = first;
        const napi_value result = call(GetParam().name, arguments);
        ASSERT_NE(result, nullptr);
        EXPECT_FALSE(value(result).flag);
    }
    EXPECT_FALSE(fake_.bufferInfoOfNonBuffer);
}

}  // namespace

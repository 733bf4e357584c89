#pragma once
// The basic types of the run time: objects, classes, selectors and method implementations.

// An instance: its first word is its class.
struct objc_object;
// A class of the run time, with its own methods and its superclass.
struct objc_class;
// A registered method name. Two selectors of the same name are the same pointer.
struct objc_selector;

using id = objc_object*;
using Class = objc_class*;
using SEL = objc_selector*;

// A method implementation. It is stored under this neutral type and must be cast back to its real
// type, `Result (*)(id self, SEL _cmd, Arguments...)`, before it is called.
using IMP = void (*)();

// The platform's truth value on 64-bit Intel.
using BOOL = signed char;
inline constexpr BOOL YES = 1;
inline constexpr BOOL NO = 0;

struct objc_object {
    Class isa;
};

#pragma once
// Classes and methods: defining classes at run time, looking methods up along the superclass chain,
// and replacing a method's implementation. Every function may be called from any thread.

#include "objc/objc.h"

#include <cstddef>

// One method of one class: its selector, its type encoding and its implementation.
struct objc_method;
using Method = objc_method*;

extern "C" {

// Starts a new class below `superclass` (nullptr for a root class). Gives nullptr when a class of
// that name already exists, registered or not, or when `name` is null or empty. The class cannot be
// found by name until `objc_registerClassPair`.
Class objc_allocateClassPair(Class superclass, const char* name, std::size_t extraBytes);
// Makes a class from `objc_allocateClassPair` known by name.
void objc_registerClassPair(Class cls);
// Forgets a class from `objc_allocateClassPair` and frees it and its methods. A class that still
// has subclasses is kept, and a note is written to standard error. No instance of it may be left.
void objc_disposeClassPair(Class cls);

// The instance method for `name` of `cls` or, failing that, of its nearest superclass that has one;
// nullptr when none has it or when either argument is null. The method stays valid until its class
// is disposed.
Method class_getInstanceMethod(Class cls, SEL name);

// Adds a method of the class's own. NO when the class already has its own method for `name` (an
// inherited one does not count), or when an argument is null.
BOOL class_addMethod(Class cls, SEL name, IMP imp, const char* types);

// Gives the class its own implementation `imp` for `name`. When the class has its own method, its
// implementation is swapped and `types` is ignored; otherwise (also when it only inherits one) a
// method of its own is added under `types`, and the superclass keeps its method. Gives the
// implementation that was replaced, or nullptr when a method was added or an argument was null.
IMP class_replaceMethod(Class cls, SEL name, IMP imp, const char* types);

IMP method_getImplementation(Method m);
// The method's type encoding, such as "c16@0:8" for `BOOL (id, SEL)`; nullptr for nullptr.
const char* method_getTypeEncoding(Method m);

// A zero-filled instance of `cls` with `extraBytes` after its class word, or nullptr for nullptr.
id class_createInstance(Class cls, std::size_t extraBytes);
// Frees an instance from `class_createInstance`; nullptr is ignored.
id object_dispose(id obj);

}  // extern "C"

#pragma once
// Integer types and the name-based look-ups of classes and selectors. The platform declares the
// look-ups in Foundation; here they belong to the run-time library, so that every module loaded
// into one process finds the same classes and selectors.

#include "objc/objc.h"

#include <string_view>

using NSInteger = long;
using NSUInteger = unsigned long;

// The registered class named `aClassName`, or nullptr when there is none (a class still being
// defined, not yet registered, is not found). Any thread.
Class NSClassFromString(std::string_view aClassName);

// The selector named `aSelectorName`, registering it on first use; nullptr for an empty name.
// Any thread.
SEL NSSelectorFromString(std::string_view aSelectorName);

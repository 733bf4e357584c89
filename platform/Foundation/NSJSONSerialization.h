#pragma once
// JSON text from property-list values, as the share file is written.

#include "Foundation/Data.h"
#include "Foundation/NSError.h"
#include "Foundation/PropertyList.h"

#include <optional>

enum NSJSONWritingOptions : unsigned long {
    NSJSONWritingPrettyPrinted = 1UL << 0,
    NSJSONWritingSortedKeys = 1UL << 1,
    NSJSONWritingFragmentsAllowed = 1UL << 2,
    // "/" is written as it is instead of as "\/".
    NSJSONWritingWithoutEscapingSlashes = 1UL << 3,
};

class NSJSONSerialization {
  public:
    // dataWithJSONObject:options:error:: the UTF-8 JSON text of `object`, compact unless
    // NSJSONWritingPrettyPrinted is given. Strings, numbers, booleans, arrays and dictionaries
    // are written; the top level must be an array or a dictionary unless
    // NSJSONWritingFragmentsAllowed is given. Nothing, with `error` filled when given, for data
    // values, text that is not valid UTF-8, a number that is not finite, or a refused top level.
    // Runs on the caller's thread.
    static std::optional<Data> dataWithJSONObject(const PropertyList& object, unsigned long options,
                                                  NSError* error = nullptr);
};

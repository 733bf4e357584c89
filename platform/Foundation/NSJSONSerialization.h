#pragma once
// JSON text from property-list values, as the share file is written.

#include "Foundation/Data.h"
#include "Foundation/NSError.h"
#include "Foundation/PropertyList.h"

#include <functional>
#include <optional>
#include <string_view>

enum NSJSONWritingOptions : unsigned long {
    NSJSONWritingPrettyPrinted = 1UL << 0,
    NSJSONWritingSortedKeys = 1UL << 1,
    NSJSONWritingFragmentsAllowed = 1UL << 2,
    // "/" is written as it is instead of as "\/".
    NSJSONWritingWithoutEscapingSlashes = 1UL << 3,
};

// Where a JSON text goes, piece by piece: true when the piece was taken, false to stop the writing.
using NSJSONOutput = std::function<bool(std::string_view piece)>;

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

    // writeJSONObject:toStream:options:error:: the same text as dataWithJSONObject, handed to
    // `output` in pieces of a bounded size (a long text goes out in place, never copied whole),
    // so that the text is never held in memory. The whole object is checked before the first
    // piece: a refused one writes nothing, answers false and fills `error` as dataWithJSONObject
    // does. An output that answers false stops the writing: false, and `error` left as it was,
    // since the output knows why. Runs on the caller's thread; so does `output`.
    static bool writeJSONObject(const PropertyList& object, const NSJSONOutput& output,
                                unsigned long options, NSError* error = nullptr);
};

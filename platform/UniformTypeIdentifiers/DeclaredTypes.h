#pragma once
// The table of the types the platform declares, read by UTType and by its tests.

#include <array>
#include <span>
#include <string_view>

// One declared type: its identifier in the declared spelling, the identifiers it conforms to
// directly, and its file-name extensions. Unused places are empty.
struct DeclaredType {
    std::string_view identifier;
    std::array<std::string_view, 2> conformsTo;
    std::array<std::string_view, 3> filenameExtensions;
};

// Every declared type, each identifier once. Every identifier a row conforms to has a row of its
// own, and no extension belongs to two rows.
std::span<const DeclaredType> declaredTypes();

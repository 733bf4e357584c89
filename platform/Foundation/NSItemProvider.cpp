/*
 * Finds which registered type of a provider serves a requested one; the two members that ask the
 * provider for its list share the static search.
 */
#include "Foundation/NSItemProvider.h"

#include <UniformTypeIdentifiers/UTType.h>

bool NSItemProvider::hasItemConformingToTypeIdentifier(const std::string& typeIdentifier) const {
    return firstRegisteredTypeConformingTo(typeIdentifier).has_value();
}

std::optional<std::string> NSItemProvider::firstRegisteredTypeConformingTo(
    const std::string& typeIdentifier) const {
    // The search points into this local list, so the identifier is returned as a copy.
    const auto registered = registeredTypeIdentifiers();
    if (const auto* type = firstTypeConformingTo(registered, typeIdentifier)) {
        return *type;
    }
    return std::nullopt;
}

const std::string* NSItemProvider::firstTypeConformingTo(std::span<const std::string> registered,
                                                         std::string_view typeIdentifier) {
    const auto wanted = UTType::withIdentifier(typeIdentifier);
    // The provider's order decides, not the closest match: with public.png before public.image, a
    // request for public.image gives public.png.
    for (const auto& identifier : registered) {
        if (identifier == typeIdentifier) {
            return &identifier;
        }
        if (!wanted) {
            continue;
        }
        const auto type = UTType::withIdentifier(identifier);
        if (type && type->conforms(*wanted)) {
            return &identifier;
        }
    }
    return nullptr;
}

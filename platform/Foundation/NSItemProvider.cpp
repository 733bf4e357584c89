#include "Foundation/NSItemProvider.h"

#include <UniformTypeIdentifiers/UTType.h>

bool NSItemProvider::hasItemConformingToTypeIdentifier(const std::string& typeIdentifier) const {
    return firstRegisteredTypeConformingTo(typeIdentifier).has_value();
}

std::optional<std::string> NSItemProvider::firstRegisteredTypeConformingTo(
    const std::string& typeIdentifier) const {
    const auto wanted = UTType::withIdentifier(typeIdentifier);
    for (const auto& registered : registeredTypeIdentifiers()) {
        if (registered == typeIdentifier) {
            return registered;
        }
        const auto type = UTType::withIdentifier(registered);
        if (wanted && type && type->conforms(*wanted)) {
            return registered;
        }
    }
    return std::nullopt;
}

#include "Foundation/NSItemProvider.h"

#include <UniformTypeIdentifiers/UTType.h>

bool NSItemProvider::hasItemConformingToTypeIdentifier(const std::string& typeIdentifier) const {
    const auto wanted = UTType::withIdentifier(typeIdentifier);
    for (const auto& registered : registeredTypeIdentifiers()) {
        if (registered == typeIdentifier) {
            return true;
        }
        const auto type = UTType::withIdentifier(registered);
        if (wanted && type && type->conforms(*wanted)) {
            return true;
        }
    }
    return false;
}

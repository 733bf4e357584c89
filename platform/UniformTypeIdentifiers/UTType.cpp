#include "UniformTypeIdentifiers/UTType.h"

#include "UniformTypeIdentifiers/DeclaredTypes.h"

#include <Foundation/HexDigits.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr std::string_view kDynamicPrefix = "dyn.";
constexpr std::string_view kDynamicExtensionPrefix = "dyn.ext";

char lowerASCII(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Identifiers and extensions are ASCII in practice; the platform folds only A-Z.
bool equalIgnoringASCIICase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerASCII(a[i]) != lowerASCII(b[i])) {
            return false;
        }
    }
    return true;
}

bool isIdentifierCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.';
}

int indexOfDeclared(std::string_view identifier) {
    const auto types = declaredTypes();
    for (std::size_t i = 0; i < types.size(); ++i) {
        if (equalIgnoringASCIICase(types[i].identifier, identifier)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// For each declared type, every type it conforms to, itself included: the table's direct
// conformance closed under transitivity once, so that `conforms` is a look-up.
class Conformance {
  public:
    Conformance() {
        const auto types = declaredTypes();
        const std::size_t count = types.size();
        ancestors_.assign(count, std::vector<bool>(count, false));
        for (std::size_t i = 0; i < count; ++i) {
            std::vector<std::size_t> pending{i};
            while (!pending.empty()) {
                const std::size_t current = pending.back();
                pending.pop_back();
                if (ancestors_[i][current]) {
                    continue;
                }
                ancestors_[i][current] = true;
                for (const auto parent : types[current].conformsTo) {
                    const int index = parent.empty() ? -1 : indexOfDeclared(parent);
                    if (index >= 0) {
                        pending.push_back(static_cast<std::size_t>(index));
                    }
                }
            }
        }
    }

    bool conforms(int type, int other) const {
        return ancestors_[static_cast<std::size_t>(type)][static_cast<std::size_t>(other)];
    }

  private:
    std::vector<std::vector<bool>> ancestors_;
};

const Conformance& conformance() {
    static const Conformance instance;
    return instance;
}

// The dynamic identifier of an unknown extension: "dyn.ext" for the empty one, otherwise
// "dyn.ext." and the extension lower-cased, with every byte other than a letter or digit written
// as "-" and two lower-case hex digits ("tar gz" -> "dyn.ext.tar-20gz"). Distinct extensions, up to
// letter case, give distinct identifiers.
std::string dynamicIdentifierForExtension(std::string_view extension) {
    std::string identifier(kDynamicExtensionPrefix);
    if (extension.empty()) {
        return identifier;
    }
    identifier += '.';
    for (const char ch : extension) {
        const char c = lowerASCII(ch);
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            identifier += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            identifier += '-';
            foundation::appendHexByte(identifier, byte, foundation::HexLetters::lower);
        }
    }
    return identifier;
}

}  // namespace

std::optional<UTType> UTType::withIdentifier(std::string_view identifier) {
    const int index = indexOfDeclared(identifier);
    if (index >= 0) {
        return UTType(std::string(declaredTypes()[static_cast<std::size_t>(index)].identifier),
                      index);
    }
    if (identifier.size() > kDynamicPrefix.size() &&
        equalIgnoringASCIICase(identifier.substr(0, kDynamicPrefix.size()), kDynamicPrefix)) {
        for (const char c : identifier) {
            if (!isIdentifierCharacter(c)) {
                return std::nullopt;
            }
        }
        return UTType(std::string(identifier), -1);
    }
    return std::nullopt;
}

UTType UTType::typeWithFilenameExtension(std::string_view extension) {
    const auto types = declaredTypes();
    if (!extension.empty()) {
        for (std::size_t i = 0; i < types.size(); ++i) {
            for (const auto candidate : types[i].filenameExtensions) {
                if (!candidate.empty() && equalIgnoringASCIICase(candidate, extension)) {
                    return UTType(std::string(types[i].identifier), static_cast<int>(i));
                }
            }
        }
    }
    return UTType(dynamicIdentifierForExtension(extension), -1);
}

UTType UTType::declared(std::string_view identifier) {
    const int index = indexOfDeclared(identifier);
    if (index < 0) {
        // Only the fixed accessors below come here, with identifiers of the table.
        std::fprintf(stderr, "UTType: %.*s is missing from the declared types\n",
                     static_cast<int>(identifier.size()), identifier.data());
        std::abort();
    }
    return UTType(std::string(declaredTypes()[static_cast<std::size_t>(index)].identifier), index);
}

UTType UTType::item() {
    return declared("public.item");
}
UTType UTType::content() {
    return declared("public.content");
}
UTType UTType::data() {
    return declared("public.data");
}
UTType UTType::text() {
    return declared("public.text");
}
UTType UTType::plainText() {
    return declared("public.plain-text");
}
UTType UTType::url() {
    return declared("public.url");
}
UTType UTType::fileURL() {
    return declared("public.file-url");
}
UTType UTType::directory() {
    return declared("public.directory");
}
UTType UTType::folder() {
    return declared("public.folder");
}
UTType UTType::archive() {
    return declared("public.archive");
}
UTType UTType::zip() {
    return declared("public.zip-archive");
}
UTType UTType::gzip() {
    return declared("org.gnu.gnu-zip-archive");
}
UTType UTType::pdf() {
    return declared("com.adobe.pdf");
}
UTType UTType::propertyList() {
    return declared("com.apple.property-list");
}
UTType UTType::image() {
    return declared("public.image");
}

bool UTType::conforms(const UTType& other) const {
    if (!isDynamic()) {
        return !other.isDynamic() && conformance().conforms(declared_, other.declared_);
    }
    // A dynamic type is a file of unknown kind: stored data and nothing more.
    if (other.isDynamic()) {
        return equalIgnoringASCIICase(identifier_, other.identifier_);
    }
    const auto& types = declaredTypes();
    const std::string_view otherIdentifier =
        types[static_cast<std::size_t>(other.declared_)].identifier;
    return otherIdentifier == "public.data" || otherIdentifier == "public.item";
}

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

// The declared types by the length of their identifiers, so that a look-up compares only the
// few of its length, and their identifiers as strings made once: every provider asks for types
// several times.
class DeclaredIndex {
  public:
    DeclaredIndex() {
        const auto types = declaredTypes();
        identifiers_.reserve(types.size());
        for (std::size_t i = 0; i < types.size(); ++i) {
            const std::size_t length = types[i].identifier.size();
            if (byLength_.size() <= length) {
                byLength_.resize(length + 1);
            }
            byLength_[length].push_back(static_cast<int>(i));
            identifiers_.emplace_back(types[i].identifier);
        }
    }

    int find(std::string_view identifier) const {
        if (identifier.size() >= byLength_.size()) {
            return -1;
        }
        const auto& candidates = byLength_[identifier.size()];
        // The declared spelling is what is asked for nearly always, and the cheapest to compare.
        for (const int index : candidates) {
            if (this->identifier(index) == identifier) {
                return index;
            }
        }
        for (const int index : candidates) {
            if (equalIgnoringASCIICase(this->identifier(index), identifier)) {
                return index;
            }
        }
        return -1;
    }
    const std::string& identifier(int index) const {
        return identifiers_[static_cast<std::size_t>(index)];
    }

  private:
    std::vector<std::vector<int>> byLength_;
    std::vector<std::string> identifiers_;
};

const DeclaredIndex& declaredIndex() {
    static const DeclaredIndex instance;
    return instance;
}

int indexOfDeclared(std::string_view identifier) {
    return declaredIndex().find(identifier);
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
        return UTType(index);
    }
    if (identifier.size() > kDynamicPrefix.size() &&
        equalIgnoringASCIICase(identifier.substr(0, kDynamicPrefix.size()), kDynamicPrefix)) {
        for (const char c : identifier) {
            if (!isIdentifierCharacter(c)) {
                return std::nullopt;
            }
        }
        return UTType(std::string(identifier));
    }
    return std::nullopt;
}

UTType UTType::typeWithFilenameExtension(std::string_view extension) {
    const auto types = declaredTypes();
    if (!extension.empty()) {
        for (std::size_t i = 0; i < types.size(); ++i) {
            for (const auto candidate : types[i].filenameExtensions) {
                if (!candidate.empty() && equalIgnoringASCIICase(candidate, extension)) {
                    return UTType(static_cast<int>(i));
                }
            }
        }
    }
    return UTType(dynamicIdentifierForExtension(extension));
}

UTType UTType::declared(std::string_view identifier) {
    const int index = indexOfDeclared(identifier);
    if (index < 0) {
        // Only the fixed accessors below come here, with identifiers of the table.
        std::fprintf(stderr, "UTType: %.*s is missing from the declared types\n",
                     static_cast<int>(identifier.size()), identifier.data());
        std::abort();
    }
    return UTType(index);
}

const std::string& UTType::declaredIdentifier(int index) {
    return declaredIndex().identifier(index);
}

UTType UTType::item() {
    static const UTType type = declared("public.item");
    return type;
}
UTType UTType::content() {
    static const UTType type = declared("public.content");
    return type;
}
UTType UTType::data() {
    static const UTType type = declared("public.data");
    return type;
}
UTType UTType::text() {
    static const UTType type = declared("public.text");
    return type;
}
UTType UTType::plainText() {
    static const UTType type = declared("public.plain-text");
    return type;
}
UTType UTType::url() {
    static const UTType type = declared("public.url");
    return type;
}
UTType UTType::fileURL() {
    static const UTType type = declared("public.file-url");
    return type;
}
UTType UTType::directory() {
    static const UTType type = declared("public.directory");
    return type;
}
UTType UTType::folder() {
    static const UTType type = declared("public.folder");
    return type;
}
UTType UTType::archive() {
    static const UTType type = declared("public.archive");
    return type;
}
UTType UTType::zip() {
    static const UTType type = declared("public.zip-archive");
    return type;
}
UTType UTType::gzip() {
    static const UTType type = declared("org.gnu.gnu-zip-archive");
    return type;
}
UTType UTType::pdf() {
    static const UTType type = declared("com.adobe.pdf");
    return type;
}
UTType UTType::propertyList() {
    static const UTType type = declared("com.apple.property-list");
    return type;
}
UTType UTType::image() {
    static const UTType type = declared("public.image");
    return type;
}

bool UTType::conforms(const UTType& other) const {
    if (!isDynamic()) {
        return !other.isDynamic() && conformance().conforms(declared_, other.declared_);
    }
    // A dynamic type is a file of unknown kind: stored data and nothing more.
    if (other.isDynamic()) {
        return equalIgnoringASCIICase(dynamicIdentifier_, other.dynamicIdentifier_);
    }
    const auto& types = declaredTypes();
    const std::string_view otherIdentifier =
        types[static_cast<std::size_t>(other.declared_)].identifier;
    return otherIdentifier == "public.data" || otherIdentifier == "public.item";
}

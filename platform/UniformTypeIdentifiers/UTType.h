#pragma once
// Uniform types: identifiers of kinds of data, arranged in a conformance tree.

#include <optional>
#include <string>
#include <string_view>

class UTType {
  public:
    // UTType(_:): the declared type with this identifier (compared ignoring letter case, as the
    // platform does), a dynamic type for a "dyn." identifier, and nothing for any other identifier.
    static std::optional<UTType> withIdentifier(std::string_view identifier);

    // The declared type for a file-name extension (ignoring letter case), or else a dynamic type
    // that conforms to `data`. Never nothing.
    static UTType typeWithFilenameExtension(std::string_view extension);

    static UTType item();
    static UTType content();
    static UTType data();
    static UTType text();
    static UTType plainText();
    static UTType utf8PlainText();
    static UTType url();
    static UTType fileURL();
    static UTType directory();
    static UTType folder();
    static UTType archive();
    static UTType zip();
    static UTType gzip();
    static UTType pdf();
    static UTType propertyList();
    static UTType image();

    // The identifier in its declared spelling ("public.plain-text").
    const std::string& identifier() const { return identifier_; }

    // Whether this type is `other` or descends from it in the conformance tree. Reflexive.
    bool conforms(const UTType& other) const;

    // True for a type that stands for an identifier the platform does not declare ("dyn." ones).
    bool isDynamic() const { return declared_ < 0; }

    // The preferred file-name extension, or nothing (dynamic types, abstract types).
    std::optional<std::string> preferredFilenameExtension() const;

    friend bool operator==(const UTType& a, const UTType& b) {
        return a.identifier_ == b.identifier_;
    }

  private:
    UTType(std::string identifier, int declared)
        : identifier_(std::move(identifier)), declared_(declared) {}
    static UTType declared(std::string_view identifier);

    std::string identifier_;
    int declared_;  // index in the table of declared types, -1 for a dynamic type
};

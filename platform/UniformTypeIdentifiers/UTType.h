#pragma once
// Uniform types: identifiers of kinds of data, arranged in a conformance tree. Plain values over
// a fixed table: every operation runs on the caller's thread, on any thread.

#include <optional>
#include <string>
#include <string_view>

class UTType {
  public:
    // UTType(_:): the declared type with this identifier (compared ignoring letter case, as the
    // platform does), a dynamic type for a "dyn." identifier (of letters, digits, "-" and "."), and
    // nothing for any other identifier.
    static std::optional<UTType> withIdentifier(std::string_view identifier);

    // The declared type for a file-name extension given without its "." (ignoring letter case), or
    // else a dynamic type that conforms to `data` and `item`. Never nothing. The dynamic identifier
    // is "dyn.ext" for the empty extension, otherwise "dyn.ext." and the extension lower-cased,
    // each byte other than a letter or digit written as "-" and two lower-case hex digits
    // ("Tar Gz" gives "dyn.ext.tar-20gz"); `withIdentifier` takes it back.
    static UTType typeWithFilenameExtension(std::string_view extension);

    static UTType item();
    static UTType content();
    static UTType data();
    static UTType text();
    static UTType plainText();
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
    const std::string& identifier() const {
        return isDynamic() ? dynamicIdentifier_ : declaredIdentifier(declared_);
    }

    // Whether this type is `other` or descends from it in the conformance tree. Reflexive.
    bool conforms(const UTType& other) const;

    // True for a type that stands for an identifier the platform does not declare ("dyn." ones).
    // A dynamic type conforms only to itself, `data` and `item`, as a file of unknown kind does.
    bool isDynamic() const { return declared_ < 0; }

    friend bool operator==(const UTType& a, const UTType& b) {
        return a.identifier() == b.identifier();
    }

  private:
    explicit UTType(int declared) : declared_(declared) {}
    explicit UTType(std::string dynamicIdentifier)
        : dynamicIdentifier_(std::move(dynamicIdentifier)), declared_(-1) {}
    static UTType declared(std::string_view identifier);
    // The identifier of the declared type at `index`, made once for the whole process: a declared
    // type is asked for often (each provider, several times), and copying one then copies no text.
    static const std::string& declaredIdentifier(int index);

    std::string dynamicIdentifier_;  // empty for a declared type
    int declared_;                   // index in the table of declared types, -1 for a dynamic type
};

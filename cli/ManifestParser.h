#pragma once
// The manifest's JSON read quickly: a strict reader for the manifests that are well formed, which
// gives the builder the very events that nlohmann's parser gives it, in the same order and with the
// same values, but takes each string in runs of plain bytes rather than a byte at a time, and each
// long one into pieces of memory of its own (ManifestStrings.h). It words no fault: at anything it
// is not sure of (a fault, a number with a fraction or an exponent or too large for an integer, a
// NUL byte, a byte-order mark, a limit of the builder), it stops and says so, and the manifest is
// read again by nlohmann's parser, which words the fault or reads what this reader left to it.

#include "cli/ManifestBuilder.h"

#include <cstddef>
#include <streambuf>
#include <string_view>

namespace cli::manifest {

// Whether the whole of `text` was read into `builder`. When it was not, the builder holds part of
// the manifest only and must be thrown away.
bool readQuickly(std::string_view text, Builder& builder, std::size_t longString);

// The same for the bytes that `input` holds from where it stands; when it was not, `input` has been
// read some way (to its end at most) and must be taken back to where it stood to be read again.
bool readQuickly(std::streambuf& input, Builder& builder, std::size_t longString);

}  // namespace cli::manifest

// The table of declared types.
#include "UniformTypeIdentifiers/DeclaredTypes.h"

namespace {

// The types and their direct conformance as the platform declares them. public.item roots the
// physical tree (what a thing is stored as) and public.content the functional one (what it holds);
// most content types sit in both through public.data and public.content. A type that only
// refines another (public.utf8-plain-text) declares no extension of its own, so each extension
// leads to one type.
constexpr DeclaredType kDeclaredTypes[] = {
    // Roots and the abstract types below them.
    {"public.item", {}, {}},
    {"public.content", {}, {}},
    {"public.data", {"public.item"}, {}},
    {"public.composite-content", {"public.content"}, {}},

    // File-system containers.
    {"public.directory", {"public.item"}, {}},
    {"public.folder", {"public.directory"}, {}},
    {"public.volume", {"public.folder"}, {}},

    // Links.
    {"public.url", {"public.data"}, {}},
    {"public.file-url", {"public.url"}, {}},

    // Text.
    {"public.text", {"public.data", "public.content"}, {}},
    {"public.plain-text", {"public.text"}, {"txt", "text"}},
    {"public.utf8-plain-text", {"public.plain-text"}, {}},
    {"public.utf16-plain-text", {"public.plain-text"}, {}},
    {"net.daringfireball.markdown", {"public.plain-text"}, {"md", "markdown"}},
    {"public.delimited-values-text", {"public.text"}, {}},
    {"public.comma-separated-values-text", {"public.delimited-values-text"}, {"csv"}},
    {"public.tab-separated-values-text", {"public.delimited-values-text"}, {"tsv"}},
    {"public.rtf", {"public.text"}, {"rtf"}},
    {"public.html", {"public.text"}, {"html", "htm"}},
    {"public.xml", {"public.text"}, {"xml"}},
    {"public.json", {"public.text"}, {"json"}},

    // Documents and structured data.
    {"com.adobe.pdf", {"public.data", "public.composite-content"}, {"pdf"}},
    {"com.apple.property-list", {"public.data"}, {"plist"}},

    // Images.
    {"public.image", {"public.data", "public.content"}, {}},
    {"public.jpeg", {"public.image"}, {"jpeg", "jpg"}},
    {"public.png", {"public.image"}, {"png"}},
    {"com.compuserve.gif", {"public.image"}, {"gif"}},
    {"public.tiff", {"public.image"}, {"tiff", "tif"}},
    {"com.microsoft.bmp", {"public.image"}, {"bmp"}},
    {"public.svg-image", {"public.image"}, {"svg"}},
    {"public.heif-standard", {"public.image"}, {}},
    {"public.heic", {"public.heif-standard"}, {"heic"}},
    {"public.heif", {"public.heif-standard"}, {"heif"}},

    // Sound and moving pictures.
    {"public.audiovisual-content", {"public.data", "public.content"}, {}},
    {"public.movie", {"public.audiovisual-content"}, {}},
    {"public.video", {"public.movie"}, {}},
    {"public.audio", {"public.audiovisual-content"}, {}},
    {"com.apple.quicktime-movie", {"public.movie"}, {"mov", "qt"}},
    {"public.mpeg-4", {"public.movie"}, {"mp4", "mpeg4"}},
    {"com.apple.m4v-video", {"public.movie"}, {"m4v"}},
    {"public.avi", {"public.movie"}, {"avi"}},
    {"public.mpeg-4-audio", {"public.mpeg-4", "public.audio"}, {}},
    {"public.mp3", {"public.audio"}, {"mp3"}},
    {"com.microsoft.waveform-audio", {"public.audio"}, {"wav", "wave"}},

    // Archives.
    {"public.archive", {"public.data"}, {}},
    {"com.pkware.zip-archive", {"public.data", "public.archive"}, {}},
    {"public.zip-archive", {"com.pkware.zip-archive"}, {"zip"}},
    {"org.gnu.gnu-zip-archive", {"public.data", "public.archive"}, {"gz", "gzip"}},
    {"public.tar-archive", {"public.data", "public.archive"}, {"tar"}},
};

}  // namespace

std::span<const DeclaredType> declaredTypes() {
    return kDeclaredTypes;
}

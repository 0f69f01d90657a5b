// The font configuration's ordered font lists, through libfontconfig loaded on first use.
#include "ui/kit/font_fallback.h"

#include <fontconfig/fontconfig.h>

#include <vector>

#include "platform/shared_library.h"

namespace corvid {
namespace {

// The functions used, bound once; the configuration is loaded once and kept
// for the life of the process.
struct Fontconfig {
    // decltype takes only the type from the header, so these pointers create no link-time
    // dependency on the library.
    decltype(&::FcInitLoadConfigAndFonts) init = nullptr;
    decltype(&::FcPatternCreate) pattern_create = nullptr;
    decltype(&::FcPatternDestroy) pattern_destroy = nullptr;
    decltype(&::FcPatternAddString) add_string = nullptr;
    decltype(&::FcPatternAddInteger) add_integer = nullptr;
    decltype(&::FcConfigSubstitute) substitute = nullptr;
    decltype(&::FcDefaultSubstitute) default_substitute = nullptr;
    decltype(&::FcFontSort) sort = nullptr;
    decltype(&::FcFontSetDestroy) set_destroy = nullptr;
    decltype(&::FcPatternGetString) get_string = nullptr;
    decltype(&::FcPatternGetInteger) get_integer = nullptr;
    decltype(&::FcPatternGetBool) get_bool = nullptr;
    decltype(&::FcPatternGetCharSet) get_charset = nullptr;
    decltype(&::FcCharSetHasChar) has_char = nullptr;
    FcConfig *config = nullptr;
};

// Never destroyed: the lists hold the configuration's character sets.
const Fontconfig *fontconfig() {
    // A static initialiser runs once, even with several threads, and a failure is remembered as
    // null: the library is not tried again.
    static const Fontconfig *const fc = []() -> const Fontconfig * {
        auto lib = SharedLibrary::load("libfontconfig.so.1");
        if (!lib.ok()) return nullptr;
        auto *f = new Fontconfig;
        // All or nothing: the chain stops at the first missing function, so a non-null result has
        // every pointer set and callers need not test them singly.
        const bool bound =
            lib->bind(f->init, "FcInitLoadConfigAndFonts").ok() && lib->bind(f->pattern_create, "FcPatternCreate").ok() &&
            lib->bind(f->pattern_destroy, "FcPatternDestroy").ok() && lib->bind(f->add_string, "FcPatternAddString").ok() &&
            lib->bind(f->add_integer, "FcPatternAddInteger").ok() && lib->bind(f->substitute, "FcConfigSubstitute").ok() &&
            lib->bind(f->default_substitute, "FcDefaultSubstitute").ok() && lib->bind(f->sort, "FcFontSort").ok() &&
            lib->bind(f->set_destroy, "FcFontSetDestroy").ok() && lib->bind(f->get_string, "FcPatternGetString").ok() &&
            lib->bind(f->get_integer, "FcPatternGetInteger").ok() && lib->bind(f->get_bool, "FcPatternGetBool").ok() &&
            lib->bind(f->get_charset, "FcPatternGetCharSet").ok() && lib->bind(f->has_char, "FcCharSetHasChar").ok();
        if (!bound || !(f->config = f->init())) {
            delete f;
            return nullptr;
        }
        return f;
    }();
    return fc;
}

}  // namespace

// The sorted font set and the usable faces picked from it. The set must live as long as the
// entries, since their character sets point into it; file names are copied into strings.
struct FallbackFonts::List {
    struct Entry {
        FontFace face;
        FcCharSet *covers = nullptr;  // owned by `set`
    };
    FcFontSet *set = nullptr;
    std::vector<Entry> entries;
    ~List() {
        // A set exists only if fontconfig() succeeded, so its result needs no null test here.
        if (set) fontconfig()->set_destroy(set);
    }
};

// Asks for a sorted list for the style and keeps the usable fonts. Each early return leaves the
// list empty, and face_for then finds nothing.
FallbackFonts::FallbackFonts(FaceStyle style) : list_(std::make_unique<List>()) {
    const Fontconfig *fc = fontconfig();
    if (!fc) return;
    FcPattern *pattern = fc->pattern_create();
    if (!pattern) return;
    // The style splits into three independent choices: BoldItalic sets both bold and italic, while
    // Monospace asks for regular weight and roman slant.
    const bool mono = style == FaceStyle::Monospace;
    const bool bold = style == FaceStyle::Bold || style == FaceStyle::BoldItalic;
    const bool italic = style == FaceStyle::Italic || style == FaceStyle::BoldItalic;
    fc->add_string(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(mono ? "monospace" : "sans-serif"));
    fc->add_integer(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    fc->add_integer(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // Both substitutions must come before the sort: the first applies the configuration's rules,
    // such as which real families stand for sans-serif, and the second fills in the properties
    // still unset.
    fc->substitute(fc->config, pattern, FcMatchPattern);
    fc->default_substitute(pattern);
    FcResult result = FcResultNoMatch;
    // FcTrue trims fonts that add no character to those before them.
    list_->set = fc->sort(fc->config, pattern, FcTrue, nullptr, &result);
    // The set does not depend on the request pattern, which is released before the null test so
    // that both outcomes free it.
    fc->pattern_destroy(pattern);
    if (!list_->set) return;
    for (int i = 0; i < list_->set->nfont; ++i) {
        FcPattern *font = list_->set->fonts[i];
        FcChar8 *file = nullptr;
        FcCharSet *covers = nullptr;
        int index = 0;
        // These defaults decide for a font that lacks a property: no scalable flag drops it, no
        // colour flag keeps it, and no index means face 0.
        FcBool scalable = FcFalse, colour = FcFalse;
        // Without a file the font cannot be opened, and without a character set face_for could not
        // test it.
        if (fc->get_string(font, FC_FILE, 0, &file) != FcResultMatch || !file ||
            fc->get_charset(font, FC_CHARSET, 0, &covers) != FcResultMatch || !covers)
            continue;
        fc->get_integer(font, FC_INDEX, 0, &index);
        fc->get_bool(font, FC_SCALABLE, 0, &scalable);
        fc->get_bool(font, FC_COLOR, 0, &colour);
        if (!scalable || colour) continue;
        list_->entries.push_back({{reinterpret_cast<const char *>(file), index}, covers});
    }
}

FallbackFonts::~FallbackFonts() = default;

// Scans in list order, so the preferred font wins when several cover the character. Entries exist
// only if fontconfig() succeeded, so the loop body can use it untested.
std::optional<FontFace> FallbackFonts::face_for(char32_t cp) const {
    for (const auto &e : list_->entries)
        if (fontconfig()->has_char(e.covers, cp)) return e.face;
    return std::nullopt;
}

size_t FallbackFonts::size() const { return list_->entries.size(); }

}  // namespace corvid

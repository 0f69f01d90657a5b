// Which installed font has a glyph for a character the window's own fonts
// lack: the system's font configuration (fontconfig) lists the installed
// fonts for a style in the order the desktop prefers them, each with the
// characters it covers, and the first that covers the character wins.
//
// libfontconfig is loaded on first use, so a program that never draws such a
// character does not map it; without it every list is empty.
//
//   FallbackFonts sans(FaceStyle::Regular);
//   if (auto face = sans.face_for(U'中')) open(face->file, face->index);
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace corvid {

// One face of a font file (a collection such as a .ttc holds several).
struct FontFace {
    std::string file;
    int index = 0;
    bool operator==(const FontFace &) const = default;
};

// The look a text family asks the font configuration for.
enum class FaceStyle : uint8_t { Regular, Bold, Italic, BoldItalic, Monospace };

// The installed outline fonts for one style, in the configuration's order
// (fonts that add no character to those before them left out). Colour and
// bitmap-only fonts are not in it: the glyphs are drawn as coverage at any size.
class FallbackFonts {
public:
    explicit FallbackFonts(FaceStyle style);
    ~FallbackFonts();
    FallbackFonts(const FallbackFonts &) = delete;
    FallbackFonts &operator=(const FallbackFonts &) = delete;

    // The first font of the list that covers `cp`; none when no font does.
    std::optional<FontFace> face_for(char32_t cp) const;
    // How many fonts the list holds (0 without fontconfig).
    size_t size() const;

private:
    struct List;
    std::unique_ptr<List> list_;
};

}  // namespace corvid

/*
 * Holds the colour themes in one constant table and derives from it the font and the shades that
 * painting code asks for. The table is built on the first call of themeList() and then stays in
 * place, so references to it or its entries remain valid while the program runs. theme() hands out
 * the table's first entry, and secondaryInk() and plotShade() compute their colours from that
 * entry on each call, so they keep no state of their own.
 */
#include "ui/Theme.h"

#include <algorithm>
#include <cstdint>

namespace vtl::ui {
namespace {

// Colours are 0xAARRGGBB, so an opaque one starts with FF; leaving the alpha byte out would make
// it fully transparent. The seven colours share one type, so two swapped arguments still compile
// and show only on screen. Their order is base, shade, ink, inkAlt, accent, accentWash,
// accentStrong.
Theme make(const char* name, const char* description, bool dark, uint32_t base, uint32_t shade, uint32_t ink,
           uint32_t inkAlt, uint32_t accent, uint32_t accentWash, uint32_t accentStrong)
{
    // The values fill the fields by position, so this order has to match the declaration of Theme.
    return Theme{juce::String::fromUTF8(name),
                 juce::String::fromUTF8(description),
                 dark,
                 juce::Colour(base),
                 juce::Colour(shade),
                 juce::Colour(ink),
                 juce::Colour(inkAlt),
                 juce::Colour(accent),
                 juce::Colour(accentWash),
                 juce::Colour(accentStrong)};
}

} // namespace

const std::vector<Theme>& themeList()
{
    // Initialised once, even when several threads make the first call. The order matters: the
    // entry in first place is the one theme() returns. The dark flag is set by hand rather than
    // worked out from the colours, and plotShade() picks its divisor by it, so it has to agree
    // with the shade of the entry.
    static const std::vector<Theme> themes{
        make("Night", "Deep navy with a lavender accent. The default.", true, 0xFF1C1B33, 0xFF19182E, 0xFFD9D7F0,
             0xFFE9E7FF, 0xFFA98BFF, 0xFF2B2950, 0xFFCDBCFF),
        make("Daylight", "Light grey paper with a violet accent.", false, 0xFFECEAF3, 0xFFE2DFEC, 0xFF2A2840,
             0xFF3A3756, 0xFF7A5CF0, 0xFFD8D2F4, 0xFF5129F0),
        make("Graphite", "Neutral charcoal with a cool blue accent, nothing tinted.", true, 0xFF1E1F22, 0xFF1A1B1E,
             0xFFE4E4E7, 0xFFF0F0F2, 0xFF8FB3FF, 0xFF2C3140, 0xFFC6D6FF),
        make("Soot", "Near black with a red signal accent, for dark studios.", true, 0xFF0E0E10, 0xFF0A0A0C, 0xFFE6E6E9,
             0xFFF2F2F4, 0xFFFF5A5F, 0xFF2A1A1C, 0xFFFFAAAD),
        make("Slate", "Mid grey stone with a pale steel accent. Low glare.", true, 0xFF2A2D33, 0xFF24272C, 0xFFEBEDF0,
             0xFFF4F5F7, 0xFFA3B8D4, 0xFF3A3F48, 0xFFD0DCEB),
        make("Kiln", "Warm fired brown with an orange glow.", true, 0xFF221816, 0xFF1D1412, 0xFFF0DFD6, 0xFFF8E9E0,
             0xFFFF8A5C, 0xFF3D2620, 0xFFFFC2A8),
        make("Abyss", "Deep sea teal with a turquoise accent.", true, 0xFF0F1F24, 0xFF0C1A1E, 0xFFD3ECEF, 0xFFE2F6F8,
             0xFF3FD0C9, 0xFF1A3A40, 0xFF9FE9E4),
        make("Regent", "Royal purple with a gold accent.", true, 0xFF1F1533, 0xFF1A112C, 0xFFECE3F7, 0xFFF3ECFB,
             0xFFE7B85A, 0xFF352650, 0xFFF5D99A),
        make("Drafting", "Blue drawing board with white lines, like a technical plan.", true, 0xFF123A6B, 0xFF0F335F,
             0xFFE8F1FF, 0xFFF2F7FF, 0xFF8FD3FF, 0xFF1D4C85, 0xFFC8EBFF),
        make("Fern", "Forest floor green with a fresh leaf accent.", true, 0xFF1A2219, 0xFF161D15, 0xFFE1EAD9,
             0xFFECF3E5, 0xFFA6D86A, 0xFF2B3A27, 0xFFD2EDB0),
        make("Merlot", "Dark wine red with a pink accent.", true, 0xFF2A1220, 0xFF240F1B, 0xFFF3DDE6, 0xFFF9E8EF,
             0xFFFF7FB0, 0xFF44203A, 0xFFFFBFD8),
        make("Starfield", "Night sky violet with an icy cyan accent.", true, 0xFF15132B, 0xFF110F24, 0xFFE2DEFA,
             0xFFEFECFF, 0xFF6FE0FF, 0xFF272552, 0xFFB5EFFF),
        make("Terminal", "Black screen and green phosphor, like an old monitor.", true, 0xFF0C140F, 0xFF09100B,
             0xFFC9F5D4, 0xFFDCFFE4, 0xFF4CFF8A, 0xFF15301F, 0xFFA5FFC3),
        make("Hivolt", "Black with an electric yellow accent. Loud on purpose.", true, 0xFF141414, 0xFF101010,
             0xFFEEEEEE, 0xFFF6F6F6, 0xFFE6FF3A, 0xFF2A2D14, 0xFFF3FFA0),
        make("Roast", "Coffee brown with a caramel accent.", true, 0xFF241C17, 0xFF1F1813, 0xFFEADFD3, 0xFFF3E9DE,
             0xFFD9A066, 0xFF3A2D23, 0xFFEFCFA6),
        make("Indigo", "Saturated indigo with a periwinkle accent.", true, 0xFF1A1F4D, 0xFF161A42, 0xFFE4E7FF,
             0xFFEEF0FF, 0xFF7F9CFF, 0xFF2A3170, 0xFFC2CFFF),
        make("Dusk", "Plum evening sky with a peach accent.", true, 0xFF2B1A2E, 0xFF251628, 0xFFF6E1E6, 0xFFFBECEF,
             0xFFFF9E6B, 0xFF472A42, 0xFFFFCFB0),
        make("Coralline", "Dark blue water with a coral accent.", true, 0xFF161D2A, 0xFF121824, 0xFFE6EBF3, 0xFFF0F4FA,
             0xFFFF7F6E, 0xFF2D2A3A, 0xFFFFBCB3),
        make("Vellum", "Warm cream paper with a rust accent.", false, 0xFFF4EFE4, 0xFFEBE5D7, 0xFF2B2620, 0xFF3B342B,
             0xFFB0562A, 0xFFE6D6C4, 0xFF8E431F),
        make("Chalk", "Clean white with an ink blue accent.", false, 0xFFF7F7F5, 0xFFEEEEEB, 0xFF222225, 0xFF333338,
             0xFF4B5BD6, 0xFFE0E2F6, 0xFF3F51D8),
        make("Fog", "Soft grey with a muted blue accent. Easy on the eyes.", false, 0xFFE9EAEE, 0xFFDEDFE5, 0xFF24262E,
             0xFF30333D, 0xFF5B6CAE, 0xFFD5D8E6, 0xFF475795),
        make("Frost", "Pale ice blue with a clear blue accent.", false, 0xFFEEF4F8, 0xFFE2EBF1, 0xFF1C2A36, 0xFF26384A,
             0xFF2F7FC0, 0xFFD3E4F1, 0xFF22649A),
        make("Sakura", "Cherry blossom pink with a deep rose accent.", false, 0xFFF8EEF1, 0xFFF0E2E7, 0xFF3A2330,
             0xFF4A2D3C, 0xFFC2477A, 0xFFF0D3DF, 0xFFA0315F),
        make("Rosewater", "Light rose with a flamingo red accent.", false, 0xFFF9ECEA, 0xFFF1DCD9, 0xFF3D1F1C,
             0xFF4D2A26, 0xFFD1495B, 0xFFF3CFD0, 0xFFA72637),
        make("Lemon", "Pale lemon with an olive gold accent.", false, 0xFFFAF6E3, 0xFFF2ECD2, 0xFF2E2A17, 0xFF3D3820,
             0xFF9A7400, 0xFFEFE2A8, 0xFF765900),
        make("Custard", "Butter yellow with an amber accent.", false, 0xFFFBF3DC, 0xFFF3E8C8, 0xFF3A2F12, 0xFF4A3D1A,
             0xFFB26B00, 0xFFF2DCA5, 0xFF844F00),
        make("Spearmint", "Cool mint with a deep green accent.", false, 0xFFEAF6F0, 0xFFDDEFE6, 0xFF173328, 0xFF1F4535,
             0xFF1C8A60, 0xFFCDEADB, 0xFF146E4C),
        make("Sencha", "Green tea with an earthy leaf accent.", false, 0xFFE6ECD9, 0xFFDBE3CA, 0xFF26301A, 0xFF334124,
             0xFF5A7A1E, 0xFFD0DCB4, 0xFF455F15),
        make("Dune", "Desert sand with a terracotta accent.", false, 0xFFEFE6D8, 0xFFE5DAC8, 0xFF30271C, 0xFF413526,
             0xFF9C5D2E, 0xFFE0CFB4, 0xFF7B4821),
        make("Print", "Off-white paper, blue ink and a red second colour, like a two-colour print.", false, 0xFFF5F1EA,
             0xFFECE6DB, 0xFF1E2A5A, 0xFF2A3870, 0xFFE0445A, 0xFFF3D3D6, 0xFFB41A2F),
    };
    return themes;
}

const Theme& theme()
{
    const auto& themes = themeList();
    // Both the value and the lower bound are 0, so the index is 0. The list must keep at least one
    // entry, because size() - 1 wraps to a huge number on an empty one and the access would then
    // read out of bounds.
    return themes[std::clamp<size_t>(0, 0, themes.size() - 1)];
}

juce::Font uiFont(float size, bool bold)
{
    // No typeface is named, so JUCE uses its default sans-serif one; size is the font's height.
    return juce::Font(size, bold ? juce::Font::bold : juce::Font::plain);
}

juce::Colour secondaryInk()
{
    // 0x8c is 140 of 255, about 55 percent opacity, so the result blends with whatever is painted
    // beneath it. The cast selects the 8-bit overload of withAlpha(), since a plain int would be
    // ambiguous with the float one.
    return theme().ink.withAlpha(juce::uint8(0x8c));
}

juce::Colour plotShade()
{
    const auto& t = theme();
    // Both divisors are above 1, so the result is darker than the shade in either case and no
    // channel can leave its range. Dark themes need the larger one because their channels are
    // small to begin with: a red of 25 becomes about 16 with 1.55, but would stay at 24 with 1.04.
    // In a light theme 1.04 takes 226 down to about 217.
    const float by = t.dark ? 1.55f : 1.04f;
    // Alpha is passed on undivided, so an opaque shade gives an opaque result.
    return juce::Colour::fromFloatRGBA(t.shade.getFloatRed() / by, t.shade.getFloatGreen() / by,
                                       t.shade.getFloatBlue() / by, t.shade.getFloatAlpha());
}

} // namespace vtl::ui

/*
 * Supplies the interface with its two colour palettes, its fonts and the arithmetic that keeps
 * tinted text legible. A single Theme object holds a pointer to one of two palettes built on first
 * use; the colour getters read through it, so switching themes swaps the pointer and emits one
 * signal. Fonts are assembled from a preference list headed by a family this machine has, with
 * sizes converted from logical pixels to points. The colour helpers build on each other: blending
 * gives the real background, luminance gives the contrast, and the text is shifted until that
 * contrast suffices.
 */
#include "core/tech_theme.h"

#include <QFontDatabase>
#include <QQmlEngine>

#include <algorithm>
#include <cmath>

namespace {
// Goes through fromRgba because the QColor constructor taking a QRgb drops the alpha byte, which
// would make the outlines and the scroll thumb solid.
QColor argb(quint32 value)
{
    return QColor::fromRgba(value);
}

// Every field of ThemePalette has to be set here and in makeDark(): a QColor left out stays
// invalid instead of falling back to the other theme.
ThemePalette makeLight()
{
    ThemePalette p;
    p.primary = argb(0xFF00AAA7);
    p.onPrimary = argb(0xFFFFFFFF);
    p.primaryContainer = argb(0xFFD5F3F1);
    p.onPrimaryContainer = argb(0xFF003735);
    p.secondary = argb(0xFF3B82F6);
    p.onSecondary = argb(0xFFFFFFFF);
    p.secondaryContainer = argb(0xFFDCE9FF);
    p.onSecondaryContainer = argb(0xFF0B2A55);
    p.tertiary = argb(0xFF4D93F8);
    p.onTertiary = argb(0xFFFFFFFF);
    p.error = argb(0xFFEC1313);
    p.onError = argb(0xFFFFFFFF);
    p.surface = argb(0xFFFFFFFF);
    p.onSurface = argb(0xFF0F1115);
    p.surfaceContainerLowest = argb(0xFFFFFFFF);
    p.surfaceContainerLow = argb(0xFFF5F6F7);
    p.surfaceContainer = argb(0xFFEBEEF2);
    p.surfaceContainerHigh = argb(0xFFE1E5EE);
    p.surfaceContainerHighest = argb(0xFFEBEEF2);
    p.onSurfaceVariant = argb(0xFF81858C);
    // Black at 0x1A / 255, about 10 %, so the line darkens whatever lies under it; the dark
    // palette uses translucent white instead.
    p.outline = argb(0x1A000000);
    p.outlineVariant = argb(0x0A000000);
    p.shadow = argb(0xFF000000);
    p.scrim = argb(0xFF000000);
    p.inverseSurface = argb(0xFF0F1115);
    p.onInverseSurface = argb(0xFFFFFFFF);
    p.inversePrimary = argb(0xFFFFFFFF);
    p.card = argb(0xFFFFFFFF);
    p.fieldFill = argb(0xFFF5F6F7);
    p.focusBorder = argb(0xFF4D93F8);
    p.focusRing = argb(0xFF1D5FD6);
    p.focusRingHalo = argb(0xFFFFFFFF);
    p.textButton = argb(0xFF3B82F6);
    p.chipSelected = argb(0xFFEBEEF2);
    p.listIcon = argb(0xFF61666B);
    p.snackBackground = argb(0xFF0F1115);
    p.snackText = argb(0xFFFFFFFF);
    p.scrollThumb = argb(0x2E000000);
    p.tooltipBackground = argb(0xFF2C2C2E);
    p.tooltipText = argb(0xFFFFFFFF);
    p.backdropTop = argb(0xFFFFFFFF);
    p.backdropBottom = argb(0xFFFFFFFF);
    return p;
}

ThemePalette makeDark()
{
    ThemePalette p;
    p.primary = argb(0xFF00AAA7);
    p.onPrimary = argb(0xFFFFFFFF);
    p.primaryContainer = argb(0xFF0B3B3A);
    p.onPrimaryContainer = argb(0xFFB9F5F1);
    p.secondary = argb(0xFF22D3EE);
    p.onSecondary = argb(0xFF00201F);
    p.secondaryContainer = argb(0xFF0B3B3A);
    p.onSecondaryContainer = argb(0xFFCFFAF5);
    p.tertiary = argb(0xFF3B82F6);
    p.onTertiary = argb(0xFFFFFFFF);
    p.error = argb(0xFFF25A5A);
    p.onError = argb(0xFF1A0A0A);
    p.surface = argb(0xFF151517);
    p.onSurface = argb(0xFFF9FAFB);
    p.surfaceContainerLowest = argb(0xFF101012);
    p.surfaceContainerLow = argb(0xFF232324);
    p.surfaceContainer = argb(0xFF2C2C2E);
    p.surfaceContainerHigh = argb(0xFF353638);
    p.surfaceContainerHighest = argb(0xFF43454A);
    p.onSurfaceVariant = argb(0xFFADB2B8);
    p.outline = argb(0x1FFFFFFF);
    p.outlineVariant = argb(0x0FFFFFFF);
    p.shadow = argb(0xFF000000);
    p.scrim = argb(0xFF000000);
    p.inverseSurface = argb(0xFFF9FAFB);
    p.onInverseSurface = argb(0xFF151517);
    p.inversePrimary = argb(0xFF0F1115);
    p.card = argb(0xFF232324);
    p.fieldFill = argb(0xFF2C2C2E);
    p.focusBorder = argb(0xFF4D93F8);
    p.focusRing = argb(0xFF8AB8FF);
    p.focusRingHalo = argb(0xFF101012);
    p.textButton = argb(0xFF4D93F8);
    p.chipSelected = argb(0xFF353638);
    p.listIcon = argb(0xFFCFD3D6);
    p.snackBackground = argb(0xFF353638);
    p.snackText = argb(0xFFF9FAFB);
    p.scrollThumb = argb(0x2EFFFFFF);
    p.tooltipBackground = argb(0xFF2C2C2E);
    p.tooltipText = argb(0xFFFFFFFF);
    p.backdropTop = argb(0xFF17171A);
    p.backdropBottom = argb(0xFF151517);
    return p;
}
}  // namespace

// The pointer is set from the start and agrees with m_dark being false, so the getters can
// dereference it unchecked.
Theme::Theme() : m_palette(&light()) {}

// Created on the first call and never deleted, so C++ callers and QML share one object.
Theme* Theme::instance()
{
    static Theme* self = new Theme();
    return self;
}

Theme* Theme::create(QQmlEngine*, QJSEngine*)
{
    Theme* self = instance();
    // Without this the QML engine could take ownership and delete the object that instance() goes
    // on returning.
    QJSEngine::setObjectOwnership(self, QJSEngine::CppOwnership);
    return self;
}

// The static gives the palette a fixed address for the whole run, which m_palette relies on.
const ThemePalette& Theme::light()
{
    static const ThemePalette p = makeLight();
    return p;
}

const ThemePalette& Theme::darkPalette()
{
    static const ThemePalette p = makeDark();
    return p;
}

void Theme::setDark(bool dark)
{
    if (dark == m_dark)
        return;
    m_dark = dark;
    // Must precede the signal: bindings re-read the colours while it is being emitted.
    m_palette = dark ? &darkPalette() : &light();
    emit darkChanged();
}

QStringList Theme::fontFamilies()
{
    return {QStringLiteral("Microsoft YaHei"), QStringLiteral("Segoe UI"), QStringLiteral("PingFang SC"),
            QStringLiteral("Hiragino Sans GB"), QStringLiteral("Noto Sans CJK SC")};
}

// Looked up once and cached, so fonts installed later go unnoticed. The font database needs the
// GUI application to exist before the first call. With none of the families installed, the last of
// the list is returned.
QString Theme::fontFamily()
{
    static const QString chosen = [] {
        const QStringList installed = QFontDatabase::families();
        for (const QString& family : fontFamilies()) {
            if (installed.contains(family, Qt::CaseInsensitive))
                return family;
        }
        return fontFamilies().constLast();
    }();
    return chosen;
}

QFont Theme::baseFont()
{
    return instance()->body();
}

QFont Theme::font(qreal pixelSize, int weight, qreal letterSpacing) const
{
    QFont f;
    // The first installed family leads, so metrics come from a font this
    // machine has; the full list stays behind it for glyph fallback.
    QStringList families = fontFamilies();
    // Matches exactly because fontFamily() returns the list's own spelling, not the system's. If
    // only Segoe UI is installed, it moves ahead of Microsoft YaHei and the others keep their
    // order.
    families.removeAll(fontFamily());
    families.prepend(fontFamily());
    f.setFamilies(families);
    // Logical pixels to points at the 96 dpi that Qt Quick maps logical pixels to.
    f.setPointSizeF(pixelSize * 72.0 / 96.0);
    f.setWeight(static_cast<QFont::Weight>(weight));
    if (letterSpacing != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    f.setHintingPreference(QFont::PreferNoHinting);
    // Texts show as written: the Material button font would otherwise turn
    // Latin letters into capitals ("43S 后重发", "SIGN IN").
    f.setCapitalization(QFont::MixedCase);
    return f;
}

QStringList Theme::monoFamilies()
{
    QStringList families{QStringLiteral("Cascadia Mono"), QStringLiteral("Consolas")};
    const QString fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    // An empty name, or one of the two families in any letter case, is not added again.
    if (!fixed.isEmpty() && !families.contains(fixed, Qt::CaseInsensitive))
        families << fixed;
    return families;
}

QFont Theme::mono(qreal pixelSize)
{
    QFont f;
    f.setFamilies(monoFamilies());
    // Asks the font matcher for a monospace face should none of the named families be found.
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    f.setPointSizeF(pixelSize * 72.0 / 96.0);
    return f;
}

// Each channel is over * a + under * (1 - a). Black at alpha 26/255 on white gives 229 per
// channel. Passing through rgb() rounds to 8 bits and drops the alpha.
QColor Theme::composite(const QColor& over, const QColor& under)
{
    const qreal a = over.alphaF();
    return QColor(QColor::fromRgbF(float(over.redF() * a + under.redF() * (1 - a)),
                                   float(over.greenF() * a + under.greenF() * (1 - a)),
                                   float(over.blueF() * a + under.blueF() * (1 - a)))
                      .rgb());
}

namespace {

// Undoes the sRGB transfer curve per channel, then weights the linear values; the weights add up
// to 1, so black gives 0 and white 1. Alpha is ignored.
qreal luminance(const QColor& c)
{
    auto channel = [](qreal v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

}  // namespace

// The order of the arguments does not matter. Black and white give 1.05 / 0.05 = 21, equal colours
// give 1; the added 0.05 also keeps the divisor above zero.
qreal Theme::contrastRatio(const QColor& a, const QColor& b)
{
    const qreal la = luminance(a);
    const qreal lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Lightness moves by 0.01 a step, at most 100 steps, enough to cross the whole range. If even the
// end of the range falls short of the minimum, the last colour tried is returned, so callers get
// no guarantee for a mid-tone background.
QColor Theme::readableOn(const QColor& text, const QColor& background, qreal minimum)
{
    if (contrastRatio(text, background) >= minimum)
        return text;
    // Towards black on a light background, towards white on a dark one.
    const bool darken = contrastRatio(Qt::black, background) >= contrastRatio(Qt::white, background);
    const QColor hsl = text.toHsl();
    const qreal hue = hsl.hslHueF();
    const qreal saturation = hsl.hslSaturationF();
    qreal lightness = hsl.lightnessF();
    QColor out = text;
    // Judged as it is drawn: in 8-bit channels.
    for (int step = 0; step < 100 && contrastRatio(out, background) < minimum; ++step) {
        // Stepped on the unrounded value, so the 8-bit rounding of `out` does not build up from
        // step to step.
        lightness = std::clamp(lightness + (darken ? -0.01 : 0.01), 0.0, 1.0);
        out = QColor(QColor::fromHslF(float(hue), float(saturation), float(lightness)).rgb());
    }
    return out;
}

// The fill is blended first because the text is judged against the tinted pill, not the bare
// ground. The opacity replaces any alpha the tone had for the fill; for the text, a translucent
// tone is flattened onto that fill, since the contrast functions expect opaque colours.
QColor Theme::pillText(const QColor& tone, qreal fillOpacity, const QColor& ground)
{
    QColor fill = tone;
    fill.setAlphaF(float(fillOpacity));
    const QColor background = composite(fill, ground);
    // A little over 4.5:1, so the fill's own rounding to 8 bits keeps it there.
    return readableOn(composite(tone, background), background, 4.6);
}

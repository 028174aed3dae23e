// The application's design tokens: colours for the light and the dark theme,
// the font family list, the named text styles and the size scale they sit on,
// the measures of the components, and the scales of corners and gaps. QML reads them from the `Theme` singleton; the whole interface
// takes its colours by role from here, never as literals.
#pragma once

#include "app_export.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

struct ThemePalette {
    QColor primary;
    QColor onPrimary;
    QColor primaryContainer;
    QColor onPrimaryContainer;
    QColor secondary;
    QColor onSecondary;
    QColor secondaryContainer;
    QColor onSecondaryContainer;
    QColor tertiary;
    QColor onTertiary;
    QColor error;
    QColor onError;
    QColor surface;
    QColor onSurface;
    QColor surfaceContainerLowest;
    QColor surfaceContainerLow;
    QColor surfaceContainer;
    QColor surfaceContainerHigh;
    QColor surfaceContainerHighest;
    QColor onSurfaceVariant;
    QColor outline;
    QColor outlineVariant;
    QColor shadow;
    QColor scrim;
    QColor inverseSurface;
    QColor onInverseSurface;
    QColor inversePrimary;
    QColor card;
    QColor fieldFill;
    QColor focusBorder;
    QColor focusRing;
    QColor focusRingHalo;
    QColor textButton;
    QColor chipSelected;
    QColor listIcon;
    QColor snackBackground;
    QColor snackText;
    QColor scrollThumb;
    QColor tooltipBackground;
    QColor tooltipText;
    QColor backdropTop;
    QColor backdropBottom;
};

class TESSALY_APP_EXPORT Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Switches between the light and the dark palette at run time.
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)
    Q_PROPERTY(QColor primary READ primary NOTIFY darkChanged)
    Q_PROPERTY(QColor onPrimary READ onPrimary NOTIFY darkChanged)
    Q_PROPERTY(QColor primaryContainer READ primaryContainer NOTIFY darkChanged)
    Q_PROPERTY(QColor onPrimaryContainer READ onPrimaryContainer NOTIFY darkChanged)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY darkChanged)
    Q_PROPERTY(QColor onSecondary READ onSecondary NOTIFY darkChanged)
    Q_PROPERTY(QColor secondaryContainer READ secondaryContainer NOTIFY darkChanged)
    Q_PROPERTY(QColor onSecondaryContainer READ onSecondaryContainer NOTIFY darkChanged)
    Q_PROPERTY(QColor tertiary READ tertiary NOTIFY darkChanged)
    Q_PROPERTY(QColor onTertiary READ onTertiary NOTIFY darkChanged)
    Q_PROPERTY(QColor error READ error NOTIFY darkChanged)
    Q_PROPERTY(QColor onError READ onError NOTIFY darkChanged)
    Q_PROPERTY(QColor surface READ surface NOTIFY darkChanged)
    Q_PROPERTY(QColor onSurface READ onSurface NOTIFY darkChanged)
    Q_PROPERTY(QColor surfaceContainerLowest READ surfaceContainerLowest NOTIFY darkChanged)
    Q_PROPERTY(QColor surfaceContainerLow READ surfaceContainerLow NOTIFY darkChanged)
    Q_PROPERTY(QColor surfaceContainer READ surfaceContainer NOTIFY darkChanged)
    Q_PROPERTY(QColor surfaceContainerHigh READ surfaceContainerHigh NOTIFY darkChanged)
    Q_PROPERTY(QColor surfaceContainerHighest READ surfaceContainerHighest NOTIFY darkChanged)
    Q_PROPERTY(QColor onSurfaceVariant READ onSurfaceVariant NOTIFY darkChanged)
    Q_PROPERTY(QColor outline READ outline NOTIFY darkChanged)
    Q_PROPERTY(QColor outlineVariant READ outlineVariant NOTIFY darkChanged)
    Q_PROPERTY(QColor shadow READ shadow NOTIFY darkChanged)
    Q_PROPERTY(QColor scrim READ scrim NOTIFY darkChanged)
    Q_PROPERTY(QColor inverseSurface READ inverseSurface NOTIFY darkChanged)
    Q_PROPERTY(QColor onInverseSurface READ onInverseSurface NOTIFY darkChanged)
    Q_PROPERTY(QColor inversePrimary READ inversePrimary NOTIFY darkChanged)
    Q_PROPERTY(QColor card READ card NOTIFY darkChanged)
    Q_PROPERTY(QColor fieldFill READ fieldFill NOTIFY darkChanged)
    Q_PROPERTY(QColor focusBorder READ focusBorder NOTIFY darkChanged)
    // The keyboard focus of a control that is not a text field: a ring of
    // `focusRing` along the control's edge with a line of `focusRingHalo`
    // inside it, so it shows on any fill (a filled button, a tint, the card).
    Q_PROPERTY(QColor focusRing READ focusRing NOTIFY darkChanged)
    Q_PROPERTY(QColor focusRingHalo READ focusRingHalo NOTIFY darkChanged)
    Q_PROPERTY(QColor textButton READ textButton NOTIFY darkChanged)
    Q_PROPERTY(QColor chipSelected READ chipSelected NOTIFY darkChanged)
    Q_PROPERTY(QColor listIcon READ listIcon NOTIFY darkChanged)
    Q_PROPERTY(QColor snackBackground READ snackBackground NOTIFY darkChanged)
    Q_PROPERTY(QColor snackText READ snackText NOTIFY darkChanged)
    Q_PROPERTY(QColor scrollThumb READ scrollThumb NOTIFY darkChanged)
    Q_PROPERTY(QColor tooltipBackground READ tooltipBackground NOTIFY darkChanged)
    Q_PROPERTY(QColor tooltipText READ tooltipText NOTIFY darkChanged)
    Q_PROPERTY(QColor backdropTop READ backdropTop NOTIFY darkChanged)
    Q_PROPERTY(QColor backdropBottom READ backdropBottom NOTIFY darkChanged)

    // Fonts: the family list (in order of preference) and the family of it
    // that this machine has, for places that take a single family name.
    Q_PROPERTY(QStringList fontFamilies READ fontFamilies CONSTANT)
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
    // The four replaced text styles. The small style's colour is the muted one.
    Q_PROPERTY(QFont titleLarge READ titleLarge CONSTANT)
    Q_PROPERTY(QFont titleMedium READ titleMedium CONSTANT)
    Q_PROPERTY(QFont body READ body CONSTANT)
    Q_PROPERTY(QFont smallText READ smallText CONSTANT)
    Q_PROPERTY(qreal bodyLineHeight READ bodyLineHeight CONSTANT)
    // The title of a top bar (left-aligned, on the surface colour).
    Q_PROPERTY(QFont topBarTitle READ topBarTitle CONSTANT)
    // The text styles of the components.
    Q_PROPERTY(QFont fieldHintFont READ fieldHintFont CONSTANT)
    Q_PROPERTY(QFont filledButtonFont READ filledButtonFont CONSTANT)
    Q_PROPERTY(QFont outlinedButtonFont READ outlinedButtonFont CONSTANT)
    Q_PROPERTY(QFont textButtonFont READ textButtonFont CONSTANT)
    Q_PROPERTY(QFont segmentedFont READ segmentedFont CONSTANT)
    Q_PROPERTY(QFont chipFont READ chipFont CONSTANT)
    Q_PROPERTY(QFont snackFont READ snackFont CONSTANT)
    Q_PROPERTY(QFont tooltipFont READ tooltipFont CONSTANT)
    // The product name beside the logo, in the large and the small brand, and
    // the tagline under it (in the muted colour).
    Q_PROPERTY(QFont brandNameLarge READ brandNameLarge CONSTANT)
    Q_PROPERTY(QFont brandNameSmall READ brandNameSmall CONSTANT)
    Q_PROPERTY(QFont taglineFont READ taglineFont CONSTANT)
    Q_PROPERTY(int brandLogoLarge MEMBER m_brandLogoLarge CONSTANT)
    Q_PROPERTY(int brandLogoSmall MEMBER m_brandLogoSmall CONSTANT)
    Q_PROPERTY(int brandGap MEMBER m_brandGap CONSTANT)

    // The size scale of all other texts, for font(size, weight), smallest first.
    // The styles above sit on it: small, chip label / tooltip / tagline,
    // segmented, field hint / outlined and text buttons / snack, body / filled
    // buttons, top-bar title, the two titles.
    Q_PROPERTY(qreal tinySize MEMBER m_tinySize CONSTANT)
    Q_PROPERTY(qreal captionSize MEMBER m_captionSize CONSTANT)
    Q_PROPERTY(qreal smallSize MEMBER m_smallSize CONSTANT)
    Q_PROPERTY(qreal labelSize MEMBER m_labelSize CONSTANT)
    Q_PROPERTY(qreal compactSize MEMBER m_compactSize CONSTANT)
    Q_PROPERTY(qreal controlSize MEMBER m_controlSize CONSTANT)
    Q_PROPERTY(qreal bodySize MEMBER m_bodySize CONSTANT)
    Q_PROPERTY(qreal emphasisSize MEMBER m_emphasisSize CONSTANT)
    Q_PROPERTY(qreal leadSize MEMBER m_leadSize CONSTANT)
    Q_PROPERTY(qreal titleMediumSize MEMBER m_titleMediumSize CONSTANT)
    Q_PROPERTY(qreal subtitleSize MEMBER m_subtitleSize CONSTANT)
    Q_PROPERTY(qreal headingSize MEMBER m_headingSize CONSTANT)
    Q_PROPERTY(qreal titleLargeSize MEMBER m_titleLargeSize CONSTANT)
    Q_PROPERTY(qreal pageTitleSize MEMBER m_pageTitleSize CONSTANT)
    Q_PROPERTY(qreal headlineSize MEMBER m_headlineSize CONSTANT)
    Q_PROPERTY(qreal displaySize MEMBER m_displaySize CONSTANT)

    // Component measures, in logical pixels.
    Q_PROPERTY(int cardRadius MEMBER m_cardRadius CONSTANT)
    Q_PROPERTY(int dialogRadius MEMBER m_dialogRadius CONSTANT)
    Q_PROPERTY(int fieldRadius MEMBER m_fieldRadius CONSTANT)
    Q_PROPERTY(int fieldPaddingH MEMBER m_fieldPaddingH CONSTANT)
    Q_PROPERTY(int fieldPaddingV MEMBER m_fieldPaddingV CONSTANT)
    Q_PROPERTY(qreal focusBorderWidth MEMBER m_focusBorderWidth CONSTANT)
    Q_PROPERTY(int focusRingWidth MEMBER m_focusRingWidth CONSTANT)
    Q_PROPERTY(int focusRingHaloWidth MEMBER m_focusRingHaloWidth CONSTANT)
    Q_PROPERTY(int buttonRadius MEMBER m_buttonRadius CONSTANT)
    Q_PROPERTY(int filledButtonPaddingH MEMBER m_filledButtonPaddingH CONSTANT)
    Q_PROPERTY(int filledButtonPaddingV MEMBER m_filledButtonPaddingV CONSTANT)
    Q_PROPERTY(int outlinedButtonPaddingH MEMBER m_outlinedButtonPaddingH CONSTANT)
    Q_PROPERTY(int outlinedButtonPaddingV MEMBER m_outlinedButtonPaddingV CONSTANT)
    Q_PROPERTY(int textButtonRadius MEMBER m_textButtonRadius CONSTANT)
    Q_PROPERTY(int chipRadius MEMBER m_chipRadius CONSTANT)
    Q_PROPERTY(int chipPaddingH MEMBER m_chipPaddingH CONSTANT)
    Q_PROPERTY(int chipPaddingV MEMBER m_chipPaddingV CONSTANT)
    Q_PROPERTY(int listRowRadius MEMBER m_listRowRadius CONSTANT)
    Q_PROPERTY(int snackRadius MEMBER m_snackRadius CONSTANT)
    Q_PROPERTY(int scrollBarThickness MEMBER m_scrollBarThickness CONSTANT)
    Q_PROPERTY(int scrollBarRadius MEMBER m_scrollBarRadius CONSTANT)
    Q_PROPERTY(int tooltipRadius MEMBER m_tooltipRadius CONSTANT)
    Q_PROPERTY(int dividerThickness MEMBER m_dividerThickness CONSTANT)
    // Corners of shapes that are none of the components above, smallest first.
    Q_PROPERTY(int radiusSmall MEMBER m_radiusSmall CONSTANT)
    Q_PROPERTY(int radiusMedium MEMBER m_radiusMedium CONSTANT)
    Q_PROPERTY(int radiusLarge MEMBER m_radiusLarge CONSTANT)
    Q_PROPERTY(int radiusXLarge MEMBER m_radiusXLarge CONSTANT)
    Q_PROPERTY(int radiusXXLarge MEMBER m_radiusXXLarge CONSTANT)
    Q_PROPERTY(int radiusHuge MEMBER m_radiusHuge CONSTANT)

    // The gaps between the items of a row or a column, smallest first.
    Q_PROPERTY(int spaceXXS MEMBER m_spaceXXS CONSTANT)
    Q_PROPERTY(int spaceXS MEMBER m_spaceXS CONSTANT)
    Q_PROPERTY(int spaceS MEMBER m_spaceS CONSTANT)
    Q_PROPERTY(int spaceM MEMBER m_spaceM CONSTANT)
    Q_PROPERTY(int spaceL MEMBER m_spaceL CONSTANT)
    Q_PROPERTY(int spaceXL MEMBER m_spaceXL CONSTANT)
    Q_PROPERTY(int spaceXXL MEMBER m_spaceXXL CONSTANT)
    Q_PROPERTY(int space3XL MEMBER m_space3XL CONSTANT)

public:
    static Theme* instance();
    static Theme* create(QQmlEngine*, QJSEngine*);

    bool dark() const { return m_dark; }
    void setDark(bool dark);

    static const ThemePalette& light();
    static const ThemePalette& darkPalette();
    const ThemePalette& palette() const { return *m_palette; }

    QColor primary() const { return m_palette->primary; }
    QColor onPrimary() const { return m_palette->onPrimary; }
    QColor primaryContainer() const { return m_palette->primaryContainer; }
    QColor onPrimaryContainer() const { return m_palette->onPrimaryContainer; }
    QColor secondary() const { return m_palette->secondary; }
    QColor onSecondary() const { return m_palette->onSecondary; }
    QColor secondaryContainer() const { return m_palette->secondaryContainer; }
    QColor onSecondaryContainer() const { return m_palette->onSecondaryContainer; }
    QColor tertiary() const { return m_palette->tertiary; }
    QColor onTertiary() const { return m_palette->onTertiary; }
    QColor error() const { return m_palette->error; }
    QColor onError() const { return m_palette->onError; }
    QColor surface() const { return m_palette->surface; }
    QColor onSurface() const { return m_palette->onSurface; }
    QColor surfaceContainerLowest() const { return m_palette->surfaceContainerLowest; }
    QColor surfaceContainerLow() const { return m_palette->surfaceContainerLow; }
    QColor surfaceContainer() const { return m_palette->surfaceContainer; }
    QColor surfaceContainerHigh() const { return m_palette->surfaceContainerHigh; }
    QColor surfaceContainerHighest() const { return m_palette->surfaceContainerHighest; }
    QColor onSurfaceVariant() const { return m_palette->onSurfaceVariant; }
    QColor outline() const { return m_palette->outline; }
    QColor outlineVariant() const { return m_palette->outlineVariant; }
    QColor shadow() const { return m_palette->shadow; }
    QColor scrim() const { return m_palette->scrim; }
    QColor inverseSurface() const { return m_palette->inverseSurface; }
    QColor onInverseSurface() const { return m_palette->onInverseSurface; }
    QColor inversePrimary() const { return m_palette->inversePrimary; }
    QColor card() const { return m_palette->card; }
    QColor fieldFill() const { return m_palette->fieldFill; }
    QColor focusBorder() const { return m_palette->focusBorder; }
    QColor focusRing() const { return m_palette->focusRing; }
    QColor focusRingHalo() const { return m_palette->focusRingHalo; }
    QColor textButton() const { return m_palette->textButton; }
    QColor chipSelected() const { return m_palette->chipSelected; }
    QColor listIcon() const { return m_palette->listIcon; }
    QColor snackBackground() const { return m_palette->snackBackground; }
    QColor snackText() const { return m_palette->snackText; }
    QColor scrollThumb() const { return m_palette->scrollThumb; }
    QColor tooltipBackground() const { return m_palette->tooltipBackground; }
    QColor tooltipText() const { return m_palette->tooltipText; }
    QColor backdropTop() const { return m_palette->backdropTop; }
    QColor backdropBottom() const { return m_palette->backdropBottom; }

    static QStringList fontFamilies();
    static QString fontFamily();
    // The application's base font: the family list at the body size.
    static QFont baseFont();

    // A font of the family list at a size in logical pixels (fractions allowed),
    // with a weight (QFont::Weight values, as Font.* in QML) and letter spacing.
    Q_INVOKABLE QFont font(qreal pixelSize, int weight = QFont::Normal, qreal letterSpacing = 0) const;
    // The face of monospace texts (code, raw JSON, addresses, terminal
    // output): "Cascadia Mono", else "Consolas", else the system's
    // fixed-width font, so a machine without the two still shows one.
    static QStringList monoFamilies();
    // A monospace font of those families at a size in logical pixels.
    Q_INVOKABLE static QFont mono(qreal pixelSize);

    // --- contrast ----------------------------------------------------------------------
    // `over` laid on the opaque `under` by its alpha; the result is opaque.
    static QColor composite(const QColor& over, const QColor& under);
    // The contrast ratio of two opaque colours by their relative luminance, 1 to 21.
    static qreal contrastRatio(const QColor& a, const QColor& b);
    // The opaque `text` on the opaque `background`, darkened or lightened in its
    // own hue only as far as it takes to read at `minimum`:1; unchanged when it
    // already does.
    static QColor readableOn(const QColor& text, const QColor& background, qreal minimum = 4.5);
    // The text of a pill tinted with `tone` on a fill of the tone at `fillOpacity`
    // over `ground` (opaque; a card): the tone itself, made readable (4.5:1)
    // where it is too faint. The ground is an argument so a binding follows it.
    Q_INVOKABLE static QColor pillText(const QColor& tone, qreal fillOpacity, const QColor& ground);

    QFont titleLarge() const { return font(m_titleLargeSize, QFont::DemiBold); }
    QFont titleMedium() const { return font(m_titleMediumSize, QFont::DemiBold); }
    QFont body() const { return font(m_bodySize); }
    QFont smallText() const { return font(m_smallSize, QFont::Normal, 0.2); }
    qreal bodyLineHeight() const { return 1.6; }
    QFont topBarTitle() const { return font(m_emphasisSize, QFont::DemiBold); }
    QFont fieldHintFont() const { return font(m_controlSize); }
    QFont filledButtonFont() const { return font(m_bodySize, QFont::Medium); }
    QFont outlinedButtonFont() const { return font(m_controlSize); }
    QFont textButtonFont() const { return font(m_controlSize); }
    QFont segmentedFont() const { return font(m_compactSize); }
    QFont chipFont() const { return font(m_labelSize); }
    QFont snackFont() const { return font(m_controlSize); }
    QFont tooltipFont() const { return font(m_labelSize); }
    QFont brandNameLarge() const { return font(27, QFont::Bold, -0.5); }
    QFont brandNameSmall() const { return font(19, QFont::Bold, -0.5); }
    QFont taglineFont() const { return font(m_labelSize); }

signals:
    void darkChanged();

private:
    Theme();
    bool m_dark = false;
    const ThemePalette* m_palette;
    int m_cardRadius = 16;
    int m_dialogRadius = 16;
    int m_fieldRadius = 10;
    int m_fieldPaddingH = 12;
    int m_fieldPaddingV = 11;
    qreal m_focusBorderWidth = 1.4;
    int m_focusRingWidth = 2;
    int m_focusRingHaloWidth = 1;
    int m_buttonRadius = 12;
    int m_filledButtonPaddingH = 16;
    int m_filledButtonPaddingV = 12;
    int m_outlinedButtonPaddingH = 14;
    int m_outlinedButtonPaddingV = 11;
    int m_textButtonRadius = 8;
    int m_chipRadius = 8;
    int m_chipPaddingH = 8;
    int m_chipPaddingV = 3;
    int m_listRowRadius = 8;
    int m_snackRadius = 10;
    int m_scrollBarThickness = 6;
    int m_scrollBarRadius = 8;
    int m_tooltipRadius = 8;
    int m_dividerThickness = 1;
    int m_brandLogoLarge = 52;
    int m_brandLogoSmall = 34;
    int m_brandGap = 12;
    qreal m_tinySize = 10;
    qreal m_captionSize = 11;
    qreal m_smallSize = 11.5;
    qreal m_labelSize = 12;
    qreal m_compactSize = 12.5;
    qreal m_controlSize = 13;
    qreal m_bodySize = 13.5;
    qreal m_emphasisSize = 14;
    qreal m_leadSize = 14.5;
    qreal m_titleMediumSize = 15;
    qreal m_subtitleSize = 16;
    qreal m_headingSize = 17;
    qreal m_titleLargeSize = 18;
    qreal m_pageTitleSize = 20;
    qreal m_headlineSize = 22;
    qreal m_displaySize = 24;
    int m_radiusSmall = 4;
    int m_radiusMedium = 8;
    int m_radiusLarge = 12;
    int m_radiusXLarge = 16;
    int m_radiusXXLarge = 20;
    int m_radiusHuge = 24;
    int m_spaceXXS = 2;
    int m_spaceXS = 4;
    int m_spaceS = 6;
    int m_spaceM = 8;
    int m_spaceL = 10;
    int m_spaceXL = 12;
    int m_spaceXXL = 14;
    int m_space3XL = 16;
};

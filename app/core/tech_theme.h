// The application's design tokens: colours for the light and the dark theme,
// the font family list, the four replaced text styles and the measures of the
// components. QML reads them from the `Theme` singleton; the whole interface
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

    // Component measures, in logical pixels.
    Q_PROPERTY(int cardRadius MEMBER m_cardRadius CONSTANT)
    Q_PROPERTY(int dialogRadius MEMBER m_dialogRadius CONSTANT)
    Q_PROPERTY(int fieldRadius MEMBER m_fieldRadius CONSTANT)
    Q_PROPERTY(int fieldPaddingH MEMBER m_fieldPaddingH CONSTANT)
    Q_PROPERTY(int fieldPaddingV MEMBER m_fieldPaddingV CONSTANT)
    Q_PROPERTY(qreal focusBorderWidth MEMBER m_focusBorderWidth CONSTANT)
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

    QFont titleLarge() const { return font(18, QFont::DemiBold); }
    QFont titleMedium() const { return font(15, QFont::DemiBold); }
    QFont body() const { return font(13.5); }
    QFont smallText() const { return font(11.5, QFont::Normal, 0.2); }
    qreal bodyLineHeight() const { return 1.6; }
    QFont topBarTitle() const { return font(14, QFont::DemiBold); }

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
};

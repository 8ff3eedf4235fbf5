/*
 * Computes contrast from gamma-expanded colour channels weighted into a luminance between 0 and 1.
 * IsDark and ContrastRatio both build on that luminance, and ReadableOn uses the two to decide
 * whether a colour has to be lightened.
 */
#include "Contrast.h"
#include <cmath>

namespace {
double Channel(double c)
{
  return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& c)
{
  return 0.2126 * Channel(c.redF()) + 0.7152 * Channel(c.greenF()) + 0.0722 * Channel(c.blueF());
}
}  // namespace

double ContrastRatio(const QColor& a, const QColor& b)
{
  const double la = Luminance(a);
  const double lb = Luminance(b);
  // The 0.05 keeps the divisor above zero: white on black gives 1.05 / 0.05 = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool IsDark(const QColor& background)
{
  // Mid-grey: as far from black as from white in contrast.
  return Luminance(background) < 0.18;
}

QColor ReadableOn(const QColor& color, const QColor& background)
{
  if (!IsDark(background) || ContrastRatio(color, background) >= kReadableContrast)
    return color;
  const QColor hsl = color.toHsl();
  const float hue = hsl.hslHueF();
  const float saturation = hsl.hslSaturationF();
  // Starts at the colour's own lightness, so the first hit is the smallest change in steps of
  // 0.01.
  for (float lightness = hsl.lightnessF(); lightness <= 1.0f; lightness += 0.01f) {
    const QColor lighter = QColor::fromHslF(hue, saturation, lightness).toRgb();
    if (ContrastRatio(lighter, background) >= kReadableContrast)
      return lighter;
  }
  return QColor(Qt::white);
}

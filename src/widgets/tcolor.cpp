// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/tcolor.h"

#include <QGuiApplication>
#include <array>

namespace {

struct TSystemRole {
  QPalette::ColorGroup Group;
  QPalette::ColorRole Role;
};

// System colour indexes in the order the stored values use them, each with the palette role
// that plays the same part on this desktop.
constexpr std::array<TSystemRole, 31> kSystemRoles = {{
    {QPalette::Active, QPalette::Button},           // 0 scroll bar
    {QPalette::Active, QPalette::Dark},             // 1 desktop
    {QPalette::Active, QPalette::Highlight},        // 2 active caption
    {QPalette::Active, QPalette::Mid},              // 3 inactive caption
    {QPalette::Active, QPalette::Window},           // 4 menu
    {QPalette::Active, QPalette::Base},             // 5 window (the face of edits and lists)
    {QPalette::Active, QPalette::Shadow},           // 6 window frame
    {QPalette::Active, QPalette::WindowText},       // 7 menu text
    {QPalette::Active, QPalette::WindowText},       // 8 window text
    {QPalette::Active, QPalette::HighlightedText},  // 9 caption text
    {QPalette::Active, QPalette::Button},           // 10 active border
    {QPalette::Active, QPalette::Button},           // 11 inactive border
    {QPalette::Active, QPalette::Dark},             // 12 application workspace
    {QPalette::Active, QPalette::Highlight},        // 13 highlight
    {QPalette::Active, QPalette::HighlightedText},  // 14 highlighted text
    {QPalette::Active, QPalette::Button},           // 15 button face
    {QPalette::Active, QPalette::Dark},             // 16 button shadow
    {QPalette::Disabled, QPalette::Text},           // 17 grayed text
    {QPalette::Active, QPalette::ButtonText},       // 18 button text
    {QPalette::Inactive, QPalette::WindowText},     // 19 inactive caption text
    {QPalette::Active, QPalette::Light},            // 20 button highlight
    {QPalette::Active, QPalette::Shadow},           // 21 3D dark shadow
    {QPalette::Active, QPalette::Midlight},         // 22 3D light
    {QPalette::Active, QPalette::ToolTipText},      // 23 info text
    {QPalette::Active, QPalette::ToolTipBase},      // 24 info background
    {QPalette::Active, QPalette::WindowText},       // 25 (not assigned)
    {QPalette::Active, QPalette::Link},             // 26 hot light
    {QPalette::Active, QPalette::Highlight},        // 27 gradient active caption
    {QPalette::Active, QPalette::Mid},              // 28 gradient inactive caption
    {QPalette::Active, QPalette::Highlight},        // 29 menu highlight
    {QPalette::Active, QPalette::Window},           // 30 menu bar
}};

struct TBasicColor {
  const char* Name;
  QRgb Rgb;
};

constexpr std::array<TBasicColor, 16> kBasicColors = {{
    {"black", qRgb(0, 0, 0)},
    {"maroon", qRgb(128, 0, 0)},
    {"green", qRgb(0, 128, 0)},
    {"olive", qRgb(128, 128, 0)},
    {"navy", qRgb(0, 0, 128)},
    {"purple", qRgb(128, 0, 128)},
    {"teal", qRgb(0, 128, 128)},
    {"gray", qRgb(128, 128, 128)},
    {"silver", qRgb(192, 192, 192)},
    {"red", qRgb(255, 0, 0)},
    {"lime", qRgb(0, 255, 0)},
    {"yellow", qRgb(255, 255, 0)},
    {"blue", qRgb(0, 0, 255)},
    {"fuchsia", qRgb(255, 0, 255)},
    {"aqua", qRgb(0, 255, 255)},
    {"white", qRgb(255, 255, 255)},
}};

}  // namespace

QColor TColorToQColor(std::int32_t c) {
  return TColorToQColor(c, qGuiApp ? QGuiApplication::palette() : QPalette());
}

QColor TColorToQColor(std::int32_t c, const QPalette& palette) {
  if (c == TColorNone) return QColor();
  const auto u = static_cast<std::uint32_t>(c);
  if (u & 0x80000000u) {
    // Unknown indexes fall back to the window text colour, the colour of ordinary text.
    const std::uint32_t index = u & 0x7FFFFFFFu;
    const TSystemRole role = index < kSystemRoles.size() ? kSystemRoles[index] : kSystemRoles[8];
    return palette.color(role.Group, role.Role);
  }
  return QColor(int(u & 0xFF), int((u >> 8) & 0xFF), int((u >> 16) & 0xFF));
}

std::int32_t QColorToTColor(const QColor& c) {
  if (!c.isValid()) return TColorNone;
  const QRgb rgb = c.rgb();
  return std::int32_t(qRed(rgb)) | (std::int32_t(qGreen(rgb)) << 8) |
         (std::int32_t(qBlue(rgb)) << 16);
}

std::optional<QColor> BasicColorByName(const QString& name) {
  for (const TBasicColor& b : kBasicColors)
    if (name.compare(QLatin1String(b.Name), Qt::CaseInsensitive) == 0) return QColor(b.Rgb);
  return std::nullopt;
}

// SPDX-License-Identifier: MIT
// The project's own page, shown as the settings dialog's link. One place to change it.
#pragma once

namespace karumia::settings {

inline constexpr char kHomepageAddress[] = "https://karumia.example.org/";
inline constexpr char16_t kHomepageCaption[] = u"かるみあ ホームページ";

} // namespace karumia::settings

#pragma once
// The keys of settings.json, named once so that a mistyped one fails to compile.
// The strings are the keys the file holds: never change them.

namespace settings_key {

inline constexpr char anthropic_api_key[] = "anthropic_api_key";
inline constexpr char model[] = "model";
inline constexpr char effort[] = "effort";
inline constexpr char serpapi_api_key[] = "serpapi_api_key";
inline constexpr char serp_hl[] = "serp_hl";
inline constexpr char serp_gl[] = "serp_gl";
inline constexpr char serp_num[] = "serp_num";
inline constexpr char work_root[] = "work_root";
inline constexpr char claude_path[] = "claude_path";
inline constexpr char claude_permission[] = "claude_permission";
inline constexpr char theme[] = "theme";
inline constexpr char remind_enabled[] = "remind_enabled";
inline constexpr char remind_lead[] = "remind_lead";
inline constexpr char remind_sound[] = "remind_sound";
inline constexpr char close_to_tray[] = "close_to_tray";
inline constexpr char tray_hint_shown[] = "tray_hint_shown";
inline constexpr char reminded[] = "reminded";
inline constexpr char show_work_tab[] = "show_work_tab";
inline constexpr char ai_mode[] = "ai_mode";
inline constexpr char cloud_token[] = "cloud_token";
inline constexpr char device_salt[] = "device_salt";
inline constexpr char update_skip[] = "update_skip";
// Without a default: null until the first-run guide has been closed once.
inline constexpr char onboarded[] = "onboarded";

}  // namespace settings_key

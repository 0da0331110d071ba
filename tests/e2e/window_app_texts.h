#pragma once
// Texts the window program shows, shared with the test that compares its screenshot.
inline constexpr const char* kMainTitle = "澜音工坊";
inline constexpr const char* kDialogTitle = "消息框";
inline constexpr const char* kScreenshotCaption = "温馨提示";
inline constexpr const char* kScreenshotText = "安装路径无效，请重新选择\n第二行";

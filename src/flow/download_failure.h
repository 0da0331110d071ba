#pragma once
// The reason a failed download is reported with: what the engine said, and the three things that
// most often explain it on the user's machine (space, rights, network).
#include <string>

// "1.code=<code>；2.msg=<message>；3.缓存磁盘容量=<free GiB, 2 decimals>G；4.缓存读写权限=<可读|无权限>；
// 5.服务器连接状态code=<network probe>", cut to the 199 characters of its 200-character buffer. The
// code is the status value cut toward zero (saturating); a free space that is not a number shows 0.00.
std::string FormatLongDownloadReason(double code, const std::string& message, double freeGiB, bool writable,
                                     int network);

// May the installer write where the package goes? A file already there must be deletable;
// otherwise a new file must be creatable there (it is removed again at once).
bool ProbePackageWritable(const std::string& packagePath);

// Free space for this user on the file system that holds `folder` (or its nearest existing
// ancestor), in GiB; 0 when it can't be asked.
double FreeGiB(const std::string& folder);

#pragma once
// Public keys made by `minisign -G`, as makers give them to the installer.

constexpr char kMinisignKeyQ[] = "RWQmL8wYkJj8ocT6n6bwyWQgW9F1n/I2enRwNSg0jwbLNPzmPlmgVyiB";
constexpr char kMinisignKeyR[] = "RWR4XS4aa0k6Udigskfpvv2cJC4/ldyqeaIONVDjv/d2+RlrIKl7sK/4";

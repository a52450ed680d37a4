// SPDX-License-Identifier: GPL-3.0-or-later
// A settings place of a test's own: while one lives, the program's settings file (SettingsFile)
// lies in a fresh temporary directory, and afterwards where none can be made again.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

namespace pairsift::testing {

// Where the window tests' settings live when a test sets none: a path no file can be made in.
inline constexpr char kNoSettingsHome[] = "/dev/null/pairsift-tests-remember-nothing";

class PrivateSettings {
  public:
    PrivateSettings() { Use(dir_.path()); }
    ~PrivateSettings() { qputenv("XDG_CONFIG_HOME", kNoSettingsHome); }
    PrivateSettings(const PrivateSettings&) = delete;
    PrivateSettings& operator=(const PrivateSettings&) = delete;

    bool isValid() const { return dir_.isValid(); }
    QString path() const { return dir_.path(); }  // the configuration directory
    // Makes sHome the configuration directory instead (one that cannot hold a file, say).
    static void Use(const QString& sHome) { qputenv("XDG_CONFIG_HOME", sHome.toLocal8Bit()); }

  private:
    QTemporaryDir dir_;
};

}  // namespace pairsift::testing

// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/native_text.h"

#include <QDir>
#include <QFile>

#ifdef _WIN32
#include "core/win_text.h"
#endif

namespace pairsift {

#ifdef _WIN32

QString ShownText(std::string_view sNative) {
    // Through UTF-16 by the core's own rules, so a lone surrogate stays what it is.
    const std::wstring sWide = win::Widen(sNative);
    // The length is passed explicitly, so the text does not end at an embedded null.
    return QString::fromWCharArray(sWide.data(), static_cast<qsizetype>(sWide.size()));
}

std::string NativeText(const QString& sText) {
    return win::Narrow(QDir::toNativeSeparators(sText).toStdWString());
}

// Built from wide text because a path made from a narrow string would be read in the ANSI code
// page.
std::filesystem::path PathOf(const std::string& sNative) {
    return std::filesystem::path(win::Widen(sNative));
}

std::string NativeOf(const std::filesystem::path& path) {
    return win::Narrow(path.native());
}

QString ReasonText(const std::error_code& ec) {
    return QString::fromUtf8(ec.message());
}

#else

// Bytes that do not decode are lost here, so NativeText cannot give them back; keep the original
// string for opening the file.
QString ShownText(std::string_view sNative) {
    return QFile::decodeName(QByteArray(sNative.data(), static_cast<qsizetype>(sNative.size())));
}

std::string NativeText(const QString& sText) {
    return QFile::encodeName(sText).toStdString();
}

// Paths are plain bytes on POSIX, so they pass through unchanged in both directions.
std::filesystem::path PathOf(const std::string& sNative) {
    return std::filesystem::path(sNative);
}

std::string NativeOf(const std::filesystem::path& path) {
    return path.native();
}

QString ReasonText(const std::error_code& ec) {
    // The system's message comes in the locale's encoding, unlike the program's paths on Windows.
    return QString::fromLocal8Bit(ec.message());
}

#endif

}  // namespace pairsift

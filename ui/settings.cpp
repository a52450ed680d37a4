// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/settings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QVariant>
#include <memory>
#include <mutex>
#include <optional>

namespace pairsift {
namespace {

const char* const kActionNames[] = {"Delete", "Move", "Copy", "SaveList"};

QString PlaceKey(ChooserPlace ePlace) {
    switch (ePlace) {
        case ChooserPlace::Original:
            return QStringLiteral("Places/Original");
        case ChooserPlace::Compared:
            return QStringLiteral("Places/Compared");
        case ChooserPlace::Target:
            return QStringLiteral("Places/Target");
        case ChooserPlace::None:
            break;
    }
    return {};
}

// Told once for each file: the program goes on without it, and the next failure of the same file
// would say nothing new.
void WarnOnce(const char* sWhat, const QString& sFile) {
    static std::mutex mutex;
    static QString sWarned;
    const std::scoped_lock lock(mutex);
    if (sWarned == sFile) return;
    sWarned = sFile;
    qWarning("Cannot %s the settings file \"%s\": places and choices are not remembered.", sWhat,
             qUtf8Printable(sFile));
}

// The settings file opened for reading and writing; none when there is no file to open, or when
// something other than a plain file stands there (a FIFO would block the read, a device flood it).
std::unique_ptr<QSettings> Open() {
    const QString sFile = SettingsFile();
    if (sFile.isEmpty()) return nullptr;
    const QFileInfo info(sFile);
    if (info.exists() && !info.isFile()) {
        WarnOnce("read", sFile);
        return nullptr;
    }
    auto settings = std::make_unique<QSettings>(sFile, QSettings::IniFormat);
    if (settings->status() != QSettings::NoError) WarnOnce("read", sFile);
    return settings;
}

bool Write(QSettings& settings) {
    settings.sync();
    if (settings.status() == QSettings::NoError) return true;
    WarnOnce("write", settings.fileName());
    return false;
}

// A directory as the file holds it: text where its bytes are UTF-8, the bytes themselves where
// they are not (Qt writes those escaped, and reads them back exactly).
QVariant Stored(const std::string& sDir) {
    const QByteArray bytes = QByteArray::fromStdString(sDir);
    const QString sText = QString::fromUtf8(bytes);
    if (sText.toUtf8() == bytes) return sText;
    return bytes;
}

std::string Restored(const QVariant& value) {
    if (value.typeId() == QMetaType::QByteArray) return value.toByteArray().toStdString();
    if (value.typeId() == QMetaType::QString) return value.toString().toUtf8().toStdString();
    return {};
}

std::optional<bool> Flag(const QVariant& value) {
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    const QString sText = value.toString();
    if (sText == QLatin1String("true")) return true;
    if (sText == QLatin1String("false")) return false;
    return std::nullopt;
}

}  // namespace

QString SettingsFile() {
    const QString sConfig = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // Never a path made from nothing: that would be relative, or at the root.
    if (sConfig.isEmpty() || QFileInfo(sConfig).isRelative()) return {};
    QString sFile = sConfig + QLatin1Char('/');
    if (!QCoreApplication::organizationName().isEmpty())
        sFile += QCoreApplication::organizationName() + QLatin1Char('/');
    return sFile + QCoreApplication::applicationName() + QStringLiteral(".ini");
}

std::string RememberedPlace(ChooserPlace ePlace) {
    const QString sKey = PlaceKey(ePlace);
    if (sKey.isEmpty()) return {};
    const std::unique_ptr<QSettings> settings = Open();
    return settings ? Restored(settings->value(sKey)) : std::string();
}

bool RememberPlace(ChooserPlace ePlace, const std::string& sDir) {
    const QString sKey = PlaceKey(ePlace);
    if (sKey.isEmpty() || sDir.empty()) return false;
    const std::unique_ptr<QSettings> settings = Open();
    if (!settings) return false;
    settings->setValue(sKey, Stored(sDir));
    return Write(*settings);
}

bool RememberedSubfolders() {
    const std::unique_ptr<QSettings> settings = Open();
    if (!settings) return false;
    return Flag(settings->value(QStringLiteral("Chooser/Subfolders"))).value_or(false);
}

bool RememberSubfolders(bool bSubfolders) {
    const std::unique_ptr<QSettings> settings = Open();
    if (!settings) return false;
    settings->setValue(QStringLiteral("Chooser/Subfolders"), bSubfolders);
    return Write(*settings);
}

ActionChoices RememberedChoices() {
    ActionChoices oChoices;
    const std::unique_ptr<QSettings> settings = Open();
    if (!settings) return oChoices;
    const QString sAction = settings->value(QStringLiteral("Action/Option")).toString();
    for (int i = 0; i < static_cast<int>(std::size(kActionNames)); ++i) {
        if (sAction == QLatin1String(kActionNames[i])) oChoices.nAction = i;
    }
    for (const auto& [sKey, pFlag] : {std::pair{"Action/New", &ActionChoices::bNew},
                                      std::pair{"Action/Different", &ActionChoices::bDiff},
                                      std::pair{"Action/Same", &ActionChoices::bSame}}) {
        if (const std::optional<bool> b = Flag(settings->value(QLatin1String(sKey))))
            oChoices.*pFlag = *b;
    }
    return oChoices;
}

bool RememberChoices(const ActionChoices& oChoices) {
    if (oChoices.nAction < 0 || oChoices.nAction >= static_cast<int>(std::size(kActionNames)))
        return false;
    const std::unique_ptr<QSettings> settings = Open();
    if (!settings) return false;
    settings->setValue(QStringLiteral("Action/Option"),
                       QLatin1String(kActionNames[oChoices.nAction]));
    settings->setValue(QStringLiteral("Action/New"), oChoices.bNew);
    settings->setValue(QStringLiteral("Action/Different"), oChoices.bDiff);
    settings->setValue(QStringLiteral("Action/Same"), oChoices.bSame);
    return Write(*settings);
}

}  // namespace pairsift

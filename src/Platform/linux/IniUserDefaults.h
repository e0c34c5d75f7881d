#pragma once

#include "Platform/UserDefaults.h"

#include <QMap>
#include <QSettings>

namespace murmelo {

// User defaults kept in an INI file through QSettings. INI keeps only text, so each
// value is written as "<kind>:<payload>" and read back as that kind:
//   bool:true  int:-12  double:0.1  text:any text  list:["a","b"]
//   date:2026-01-31T09:05:00.000Z  data:<base64>
// A value without a known kind prefix (a hand-edited file) reads as text.
//
// The file is created owner-only (0600) and an existing one is narrowed to that. A file
// that does not read cleanly is copied aside before its first rewrite (IniFileBackup);
// while that copy cannot be made, writes are held in memory (and read back from there)
// instead of letting QSettings rewrite the file, and sync() fails.
class IniUserDefaults final : public UserDefaults {
public:
    explicit IniUserDefaults(const QString &filePath);

    std::optional<Value> object(const QString &key) const override;
    void set(const QString &key, const Value &value) override;
    void remove(const QString &key) override;
    QStringList keys() const override;
    bool sync() override;
    QString storeIdentity() const override;

    QString filePath() const;

    // <config>/Murmelo/<application identifier>.ini and <config>/Murmelo/suites/<name>.ini,
    // where <config> is the XDG configuration folder.
    static QString standardFilePath();
    static QString suiteFilePath(const QString &name);

    static QString encode(const Value &value);
    static Value decode(const QString &stored);

private:
    // The writes are held while the copy a hand-edited file needs cannot be made;
    // true once they have reached QSettings.
    bool releaseHeldWrites();

    // nullopt: a held removal.
    QMap<QString, std::optional<Value>> m_held;
    mutable QSettings m_settings;
    QString m_identity;
};

} // namespace murmelo

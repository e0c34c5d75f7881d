#pragma once

#include "Platform/UserDefaults.h"

#include <QSettings>

namespace murmelo {

// User defaults kept in an INI file through QSettings. INI keeps only text, so each
// value is written as "<kind>:<payload>" and read back as that kind:
//   bool:true  int:-12  double:0.1  text:any text  list:["a","b"]
//   date:2026-01-31T09:05:00.000Z  data:<base64>
// A value without a known kind prefix (a hand-edited file) reads as text.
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
    mutable QSettings m_settings;
    QString m_identity;
};

} // namespace murmelo

// Names come in the desktop's collation order, so a test that expects one order pins the locale
// it was written for: under a Turkish LANG, say, I and i are different letters.
#pragma once

#include <QLocale>
#include <QString>

namespace support {

class ScopedCollationLocale {
 public:
  explicit ScopedCollationLocale(const char* name = "en_US") : saved_(QLocale()) {
    QLocale::setDefault(QLocale(QString::fromLatin1(name)));
  }
  ~ScopedCollationLocale() { QLocale::setDefault(saved_); }
  ScopedCollationLocale(const ScopedCollationLocale&) = delete;
  ScopedCollationLocale& operator=(const ScopedCollationLocale&) = delete;

 private:
  QLocale saved_;
};

}  // namespace support
